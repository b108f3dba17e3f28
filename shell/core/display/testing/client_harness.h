#pragma once
// A display client connected to a recording stand-in of the bridge, with a
// clock the test moves by hand and a picture the test paints in place of the
// window grab. Small enough to read requests pixel by pixel, large enough
// for the client's 400 x 400 and 120-row rules.
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QTimer>

#include <memory>
#include <vector>

#include "shell/core/display/client_bridge.h"
#include "common/monotonic_clock.h"
#include "shell/core/display/testing/fake_swtfb_server.h"

class ManualClock final : public MonotonicClock {
public:
    qint64 nowMs() const override { return now; }
    void sleepMs(int ms) override
    {
        sleeps.push_back(ms);
        now += ms;
    }
    void advance(qint64 ms) { now += ms; }

    qint64 now = 5'000'000;
    std::vector<int> sleeps;
};

struct ClientHarness {
    static constexpr int W = 600;
    static constexpr int H = 500;

    explicit ClientHarness(bool connect = true, DisplayClientSettings settings = {})
    {
        picture.fill(Qt::white);
        settings.panel = QSize(W, H);
        ClientBridge::Seams seams;
        seams.framebufferPath = server.framebufferPath();
        seams.socketPath = server.socketPath();
        seams.clock = &clock;
        seams.grab = [this] {
            ++grabs;
            return picture;
        };
        seams.exitApplication = [this](int code) { exitCodes.push_back(code); };
        bridge = std::make_unique<ClientBridge>(settings, std::move(seams));
        bridge->attachWindow(&window);
        if (connect)
            connected = bridge->connectToServer(1000);
    }

    QTimer *timer(const char *name) const { return bridge->findChild<QTimer *>(QString::fromLatin1(name)); }
    // Runs a timer's handler now, as if it had fired.
    bool fire(const char *name)
    {
        QTimer *found = timer(name);
        if (!found || !found->isActive())
            return false;
        found->stop();
        return QMetaObject::invokeMethod(found, "timeout", Qt::DirectConnection);
    }

    void press()
    {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    void release()
    {
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }

    // Paints a rectangle of the next picture.
    void paint(const QRect &rect, const QColor &colour)
    {
        QPainter painter(&picture);
        painter.fillRect(rect, colour);
    }
    // Shows the current picture as the next frame.
    void frame(const QRect &forced = QRect()) { bridge->processFrame(picture, forced); }

    ManualClock clock;
    FakeSwtfbServer server{QSize(W, H)};
    QImage picture{W, H, QImage::Format_RGB32};
    QQuickWindow window;
    int grabs = 0;
    std::vector<int> exitCodes;
    std::unique_ptr<ClientBridge> bridge;
    bool connected = false;
};

// Requests as "MODE x,y wxh[ ack]" for compact expectations.
inline std::vector<std::string> describe(const std::vector<FakeSwtfbServer::Request> &requests)
{
    std::vector<std::string> lines;
    for (const auto &request : requests)
        lines.push_back(modeName(request.mode) + " " + std::to_string(request.rect.x()) + ","
                        + std::to_string(request.rect.y()) + " " + std::to_string(request.rect.width()) + "x"
                        + std::to_string(request.rect.height()) + (request.wantAck ? " ack" : ""));
    return lines;
}
