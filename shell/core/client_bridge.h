#pragma once
// The display client of the bridge: in client mode the shell's frames go to
// the panel through the bridge's shared framebuffer. The connection is not
// built yet, so connecting always fails.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QString>

class ClientBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString engineClass READ engineClass CONSTANT)
public:
    ClientBridge();
    ~ClientBridge() override;

    // The one display client of the process; ink items push through it.
    static ClientBridge *instance;

    void attachWindow(QQuickWindow *window) { window_ = window; }
    bool connectToServer(int timeoutMs);
    void pushAppFrame(const QImage &image, const QRect &rect);

    // Fast ink from the ink items while the pen is down: rect in panel
    // coordinates, image holding the rendered ink for it. Virtual so tests can
    // record what the ink items push.
    virtual void pushInk(const QRect &rect, const QImage &image, bool transparent);
    virtual void setInking(bool on);
    // Milliseconds since the pen was last lifted; 0 while inking.
    Q_INVOKABLE qint64 msSinceInk() const;

    bool available() const { return false; }
    QString engineClass() const { return QStringLiteral("vesk-display"); }

signals:
    void firstFrameShown();

private:
    QPointer<QQuickWindow> window_;
};
