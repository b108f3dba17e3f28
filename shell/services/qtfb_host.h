#pragma once
// The app-screen server: starts one app program at a time with its key,
// listens on the app-screen socket, gives the app that connects with that key
// a shared screen, passes its change notices and refresh requests on as
// signals, forwards pen and touch input to it, stops it on request or when
// something goes wrong, and removes whatever its run left behind.
//
// Everything runs on the GUI thread, driven by the two socket notifiers, the
// start deadline, the kill timer and the process's notifications.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRect>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

#include "appscreen/qtfb_protocol.h"
#include "common/unique_fd.h"
#include "shell/services/qtfb_screen.h"

class QtfbHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString appName READ appName NOTIFY runningChanged)
public:
    enum Input {
        TouchPress = qtfb::TouchPress,
        TouchRelease = qtfb::TouchRelease,
        TouchUpdate = qtfb::TouchUpdate,
        PenPress = qtfb::PenPress,
        PenRelease = qtfb::PenRelease,
        PenUpdate = qtfb::PenUpdate,
    };
    Q_ENUM(Input)

    // What the host reaches outside itself; the defaults are the real ones.
    // Tests shorten the timers and keep the paths inside their sandbox.
    struct Seams {
        std::string socketPath = qtfb::socketPath;
        std::string screenPathPrefix = qtfb::screenPathPrefix;
        std::string logPath = "/tmp/vesk-app.log";
        int startDeadlineMs = 15000;
        int killDelayMs = 3000;
    };

    QtfbHost();
    explicit QtfbHost(Seams seams);
    ~QtfbHost() override;
    QtfbHost(const QtfbHost &) = delete;
    QtfbHost &operator=(const QtfbHost &) = delete;

    // The one host of the process; the views show its screen.
    static QtfbHost *instance;

    bool running() const { return process_ != nullptr; }
    bool hasApp() const { return running(); }
    QString appName() const { return appName_; }
    // A copy of the app's screen as it is now; null when there is no screen
    // or the app has cut the file short.
    QImage image() const { return screen_.image(); }
    // The key handed to the last app started.
    std::uint32_t key() const { return key_; }

    Q_INVOKABLE bool start(const QString &exec, const QString &dir, const QString &name, const QStringList &args);
    Q_INVOKABLE bool start(const QString &exec, const QString &dir, const QString &name);
    Q_INVOKABLE void stop();
    // type from Input, position in panel pixels.
    Q_INVOKABLE void sendInput(int type, int x, int y, int pressure);
    Q_INVOKABLE void sendInput(int type, int x, int y);

signals:
    void runningChanged();
    // The app changed this part of its screen; a null rectangle stands for
    // the whole screen. Not clipped to the screen.
    void updated(QRect rect);
    void fullRefreshRequested();
    void refreshModeRequested(int mode);
    void failed(QString message);
    void finished();

private:
    bool listen();
    void acceptClient();
    void readClient();
    // Acts on one message; false when reading must stop.
    bool handleMessage(const qtfb::ClientMessage &message);
    bool handleInit(const qtfb::Init &init);
    bool mapScreen(std::uint8_t format);
    void refuseScreen(const QString &formatText);
    bool sendToClient(const qtfb::ServerBytes &bytes);
    void closeClient();
    void dropClient();
    void cleanUp();
    void startFailed();
    void appEnded(int exitCode, QProcess::ExitStatus status);
    void forgetProcess();

    Seams seams_;
    UniqueFd listener_;
    UniqueFd client_;
    std::unique_ptr<QSocketNotifier> listenNotifier_;
    QPointer<QSocketNotifier> clientNotifier_;
    QProcess *process_ = nullptr;
    QString appName_;
    std::uint32_t key_ = 0;
    bool initAccepted_ = false;
    // stop() was called during this run: by the page, for the app's own
    // Terminate, a refused Init or the passed start deadline.
    bool stopRequested_ = false;
    QtfbScreen screen_;
    std::optional<qtfb::ScreenFormat> format_;
    QTimer startDeadline_;
    QTimer killTimer_;
};
