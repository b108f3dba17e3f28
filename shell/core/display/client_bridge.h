#pragma once
// The shell's display when the display bridge owns the panel (client mode):
// it grabs the shell's window after it rendered, finds what changed since
// the picture the panel is believed to show, converts the changed pixels to
// RGB565 into the bridge's shared framebuffer and asks for a refresh in the
// mode the change needs. The ink items push pen ink through it directly,
// hosted apps push their frames, and the interface asks it for explicit
// refreshes, flashes and panel sleep.
//
// This object is the front: the connection (BridgeConnection) holds the
// socket and the mapping, the refresh policy (RefreshPolicy) decides, and
// this carries the decisions out with the colour tables and timers.
//
// One exists in both display modes (ink items reach it through `instance`);
// in direct mode it is never connected and every operation does nothing.
// Everything runs on the GUI thread.
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/core/display/bridge_connection.h"
#include "shell/core/display/display_client_settings.h"
#include "shell/core/display/panel_colour_tables.h"
#include "shell/core/display/refresh_policy.h"

class MonotonicClock;

class ClientBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString engineClass READ engineClass CONSTANT)
    Q_PROPERTY(int colourBoost READ colourBoost WRITE setColourBoost NOTIFY colourBoostChanged)
    Q_PROPERTY(bool vivid READ vivid WRITE setVivid NOTIFY colourBoostChanged)
public:
    // What the client reaches outside itself. The defaults are the real
    // ones; tests replace them.
    struct Seams {
        std::string framebufferPath;  // empty: the bridge's shared framebuffer
        std::string socketPath;       // empty: the bridge's refresh socket
        MonotonicClock *clock = nullptr;  // null: the steady clock
        // Takes the picture of a frame in place of grabbing the window.
        std::function<QImage()> grab;
        // Ends the application with a code; QCoreApplication::exit by default.
        std::function<void(int)> exitApplication;
    };

    explicit ClientBridge(const DisplayClientSettings &settings = {});
    ClientBridge(const DisplayClientSettings &settings, Seams seams);
    ~ClientBridge() override;
    ClientBridge(const ClientBridge &) = delete;
    ClientBridge &operator=(const ClientBridge &) = delete;

    // The one display client of the process; ink items push through it.
    static ClientBridge *instance;

    // Frames come from this window from now on; the panel is taken to show
    // white until the first frame is sent.
    void attachWindow(QQuickWindow *window);
    // Tries to map the shared framebuffer and connect the refresh socket
    // until timeoutMs have passed.
    bool connectToServer(int timeoutMs);

    // Fast ink from the ink items while the pen is down: rect in panel
    // coordinates, image holding the rendered ink for it (its top-left pixel
    // at rect's top-left corner). Virtual so tests can record what the ink
    // items push.
    virtual void pushInk(const QRect &rect, const QImage &image, bool transparent);
    // Pen down (true) holds every frame back until pen up (false).
    virtual void setInking(bool on);
    // Milliseconds since the pen was last lifted; 0 while inking.
    Q_INVOKABLE virtual qint64 msSinceInk() const;
    bool inking() const { return policy_.inking(); }

    // A hosted app's whole screen with its changed part (empty: all of it).
    void pushAppFrame(const QImage &image, const QRect &rect);

    // Grabs the window and shows what changed; forced widens the change
    // and makes it a full refresh.
    void sendFrame(const QRect &forced);
    // The same with a picture already taken, for callers that have one.
    void processFrame(const QImage &picture, const QRect &forced);
    // Asks for a frame after about delayMs, capped so that a burst of
    // changes is shown soon after its first one.
    void scheduleUpdate(int delayMs);
    // Whitens the panel in colour mode and shows the frame again.
    void fullClean(bool redraw);

    // The only writer of the socket. Lost connections end the shell.
    void sendUpdate(const QRect &rect, std::uint32_t mode, bool wantAck);
    // Converts rect of a panel-sized image into the shared framebuffer,
    // through the flat table when app frames ask for it.
    void writeRect(const QImage &image, const QRect &rect);
    void writeRect(const QImage &image, const QRect &rect, const panelcolour::Table &table);

    bool available() const { return connection_ && connection_->connected(); }
    QString engineClass() const { return QStringLiteral("vesk-display"); }
    int colourBoost() const { return colourBoost_; }
    void setColourBoost(int value);
    bool vivid() const { return vivid_; }
    void setVivid(bool on);

    Q_INVOKABLE bool refresh(qreal x, qreal y, qreal width, qreal height, const QString &mode);
    Q_INVOKABLE bool refreshAll(const QString &mode);
    Q_INVOKABLE bool ghost(int mode);
    Q_INVOKABLE void flashRefresh();
    Q_INVOKABLE void typing();
    Q_INVOKABLE void dontHold() { policy_.dontHold(); }
    Q_INVOKABLE void setAppDirect(bool on) { appDirect_ = on; }
    Q_INVOKABLE void setAppKeypad(bool on) { policy_.setAppKeypad(on); }
    Q_INVOKABLE void setQuietTyping(bool on) { policy_.setQuietTyping(on); }
    Q_INVOKABLE void setAppFlat(bool on);
    Q_INVOKABLE void appOpening();
    Q_INVOKABLE void setCleanEvery(int n) { policy_.setCleanEvery(n); }
    Q_INVOKABLE void setSettleDelay(int ms) { policy_.setSettleDelay(ms); }
    Q_INVOKABLE void panelSleep();

    // State the frame rules leave behind, for the shell's own checks.
    const QImage &lastFrame() const { return lastFrame_; }
    const QRect &pendingCleanup() const { return policy_.pendingCleanup(); }
    int keypadCount() const { return policy_.keypadCount(); }
    int cleanEvery() const { return policy_.cleanEvery(); }
    int settleDelay() const { return policy_.settleDelay(); }
    const panelcolour::Table &panelTable() const { return panelTable_; }
    const panelcolour::Table &flatTable() const { return flatTable_; }

signals:
    void firstFrameShown();
    void colourBoostChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The mapped framebuffer while connected, null otherwise. A file cut
    // short under the mapping counts as a lost bridge: null, and the shell
    // ends as for any lost connection.
    std::uint16_t *pixels();
    QRect panelRect() const { return QRect(QPoint(0, 0), settings_.panel); }
    qint64 now() const;
    void checkLiveness();
    void connectionLost();
    void rebuildTables();
    // Shows the last frame again through the new tables.
    void colourSettingChanged();
    void resendAll();
    void fill(std::uint16_t value);
    bool canGrab() const;
    QImage grabPicture();
    void frame(const QRect &forced, const QImage *given);
    void send(const std::vector<RefreshRequest> &requests);
    void apply(const CleanupTimer &cleanup);
    void tracePerf(const FrameDecision &decision, qint64 started, qint64 grabbed, qint64 converting) const;
    void markFirstFrame();
    void onCleanupTimer();
    void onFullCleanTimer();

    const DisplayClientSettings settings_;
    Seams seams_;
    MonotonicClock *clock_;
    RefreshPolicy policy_;

    QPointer<QQuickWindow> window_;
    std::unique_ptr<BridgeConnection> connection_;
    QImage lastFrame_;
    QTimer updateTimer_{this};
    QTimer cleanupTimer_{this};
    QTimer fullCleanTimer_{this};
    QTimer livenessTimer_{this};
    bool appDirect_ = true;
    bool useFlatTable_ = false;
    bool appFlat_ = false;
    bool firstFrameSent_ = false;
    bool grabbing_ = false;
    int colourBoost_;
    bool vivid_ = false;
    panelcolour::Table panelTable_;
    panelcolour::Table flatTable_;
};
