#pragma once
// The app-screen server that shows another program's screen inside the shell.
// No app can be hosted yet: there is never an app process.
#include <QImage>
#include <QObject>
#include <QRect>

class QtfbHost : public QObject {
    Q_OBJECT
public:
    QtfbHost() = default;

    // The whole app screen as the app last drew it.
    QImage image() const { return image_; }
    bool hasApp() const { return false; }

signals:
    // The app announced this rectangle as changed; empty means the whole screen.
    void updated(QRect rect);

private:
    QImage image_;
};
