// The display client's connection to the bridge, its colour tables and the
// commands the interface gives it. How frames, ink and app screens become
// refreshes is in client_frames.cpp.
#include "shell/core/display/client_bridge.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "panel/swtfb_wire.h"
#include "shell/core/common/monotonic_clock.h"
#include "shell/core/startup/startup_config.h"

ClientBridge *ClientBridge::instance = nullptr;

namespace {

constexpr int retryPauseMs = 100;
constexpr int livenessIntervalMs = 2000;
constexpr int ackWaitMs = 2000;

ClientBridge::Seams withDefaults(ClientBridge::Seams seams)
{
    if (seams.panel.isEmpty())
        seams.panel = startup::panelSize();
    if (seams.framebufferPath.empty())
        seams.framebufferPath = swtfb::framebufferPath;
    if (seams.socketPath.empty())
        seams.socketPath = swtfb::socketPath;
    if (!seams.clock)
        seams.clock = &MonotonicClock::steady();
    if (!seams.exitApplication)
        seams.exitApplication = [](int code) { QCoreApplication::exit(code); };
    return seams;
}

bool traceEnabled()
{
    static const bool enabled = std::getenv("VESK_BRIDGE_DEBUG") != nullptr;
    return enabled;
}

const char *traceWord(std::uint32_t mode)
{
    if (mode == swtfb::FAST)
        return "FAST ";
    if (mode == swtfb::COLOR)
        return "COLOR";
    return "CLEAN";
}

}  // namespace

ClientBridge::ClientBridge() : ClientBridge(Seams{}) {}

ClientBridge::ClientBridge(Seams seams)
    : seams_(withDefaults(std::move(seams))),
      clock_(seams_.clock),
      width_(seams_.panel.width()),
      height_(seams_.panel.height())
{
    instance = this;
    const QByteArray boost = qgetenv("VESK_COLOUR_BOOST");
    if (!boost.isEmpty())
        colourBoost_ = boost.toInt() > 0 ? 1 : 0;
    rebuildTables();

    updateTimer_.setObjectName(QStringLiteral("updateTimer"));
    cleanupTimer_.setObjectName(QStringLiteral("cleanupTimer"));
    fullCleanTimer_.setObjectName(QStringLiteral("fullCleanTimer"));
    livenessTimer_.setObjectName(QStringLiteral("livenessTimer"));
    for (QTimer *timer : {&updateTimer_, &cleanupTimer_, &fullCleanTimer_})
        timer->setSingleShot(true);
    livenessTimer_.setInterval(livenessIntervalMs);
    connect(&updateTimer_, &QTimer::timeout, this, [this] { sendFrame(QRect()); });
    connect(&cleanupTimer_, &QTimer::timeout, this, &ClientBridge::onCleanupTimer);
    connect(&fullCleanTimer_, &QTimer::timeout, this, &ClientBridge::onFullCleanTimer);
    connect(&livenessTimer_, &QTimer::timeout, this, &ClientBridge::checkLiveness);
}

ClientBridge::~ClientBridge()
{
    disconnect();
    if (map_)
        ::munmap(map_, swtfb::framebufferBytes(width_, height_));
    if (instance == this)
        instance = nullptr;
}

qint64 ClientBridge::now() const
{
    return clock_->nowMs();
}

qint64 ClientBridge::since(qint64 start) const
{
    return start == never ? std::numeric_limits<qint64>::max() : now() - start;
}

void ClientBridge::attachWindow(QQuickWindow *window)
{
    window_ = window;
    lastFrame_ = QImage(width_, height_, QImage::Format_RGB32);
    lastFrame_.fill(Qt::white);
    if (!window)
        return;
    connect(window, &QQuickWindow::frameSwapped, this, [this] { scheduleUpdate(90); });
    window->installEventFilter(this);
}

bool ClientBridge::connectToServer(int timeoutMs)
{
    if (available())
        return true;
    const qint64 start = now();
    while (now() - start < timeoutMs) {
        if (tryConnect()) {
            std::fprintf(stderr, "[vesk] connected to display server\n");
            livenessTimer_.start();
            return true;
        }
        clock_->sleepMs(retryPauseMs);
    }
    std::fprintf(stderr, "[vesk] display server not reachable (%s, %s)\n", seams_.framebufferPath.c_str(),
                 seams_.socketPath.c_str());
    return false;
}

bool ClientBridge::tryConnect()
{
    const std::size_t bytes = swtfb::framebufferBytes(width_, height_);
    const int file = ::open(seams_.framebufferPath.c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0)
        return false;
    // A file shorter than our panel (a bridge of another size, or one still
    // setting up) would fault on the first write past its end: not reachable yet.
    struct stat info {};
    void *memory = MAP_FAILED;
    if (::fstat(file, &info) == 0 && info.st_size >= off_t(bytes))
        memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    ::close(file);
    if (memory == MAP_FAILED)
        return false;

    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool fits = seams_.socketPath.size() < sizeof address.sun_path;
    if (fits)
        std::memcpy(address.sun_path, seams_.socketPath.c_str(), seams_.socketPath.size() + 1);
    if (sock < 0 || !fits || ::connect(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (sock >= 0)
            ::close(sock);
        ::munmap(memory, bytes);
        return false;
    }
    socket_ = sock;
    map_ = static_cast<std::uint16_t *>(memory);
    return true;
}

void ClientBridge::disconnect()
{
    livenessTimer_.stop();
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

void ClientBridge::checkLiveness()
{
    if (socket_ < 0) {
        livenessTimer_.stop();
        return;
    }
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return;
    if (entry.revents & (POLLERR | POLLHUP)) {
        connectionLost();
        return;
    }
    char byte;
    if ((entry.revents & POLLIN) && ::recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
        connectionLost();
}

void ClientBridge::connectionLost()
{
    std::fprintf(stderr, "[vesk] display server connection lost\n");
    disconnect();
    QTimer::singleShot(0, QCoreApplication::instance(), [quit = seams_.exitApplication] { quit(3); });
}

void ClientBridge::sendUpdate(const QRect &rect, std::uint32_t mode, bool wantAck)
{
    if (socket_ < 0 || rect.isEmpty())
        return;
    if (traceEnabled())
        std::fprintf(stderr, "[bridge] %s %d,%d %dx%d\n", traceWord(mode), rect.x(), rect.y(), rect.width(),
                     rect.height());
    const auto bytes = swtfb::encodeUpdate({std::uint32_t(rect.top()), std::uint32_t(rect.left()),
                                            std::uint32_t(rect.width()), std::uint32_t(rect.height()), mode,
                                            wantAck ? swtfb::wantAck : 0u});
    if (::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < ssize_t(bytes.size())) {
        connectionLost();
        return;
    }
    if (wantAck)
        waitForAck();
}

void ClientBridge::waitForAck()
{
    pollfd entry{socket_, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, ackWaitMs);
    while (ready < 0 && errno == EINTR);
    // A missing acknowledgement only means the bridge is slow; a closed
    // connection is found by the liveness check.
    if (ready > 0 && (entry.revents & POLLIN)) {
        char byte;
        [[maybe_unused]] const ssize_t got = ::recv(socket_, &byte, 1, MSG_DONTWAIT);
    }
}

void ClientBridge::writeRect(const QImage &image, const QRect &rect)
{
    writeRect(image, rect, useFlatTable_ ? flatTable_ : panelTable_);
}

void ClientBridge::writeRect(const QImage &image, const QRect &rect, const panelcolour::Table &table)
{
    if (!map_)
        return;
    const QRect area = rect & panelRect() & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb *source = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        std::uint16_t *target = map_ + std::size_t(y) * width_;
        for (int x = area.left(); x <= area.right(); ++x)
            target[x] = qToLittleEndian(table[panelcolour::tableIndex(source[x])]);
    }
}

void ClientBridge::fill(std::uint16_t value)
{
    std::fill_n(map_, std::size_t(width_) * height_, qToLittleEndian(value));
}

void ClientBridge::rebuildTables()
{
    panelTable_ = panelcolour::buildPanelTable(vivid_);
    flatTable_ = panelcolour::buildFlatTable(colourBoost_ > 0, panelTable_);
}

void ClientBridge::setColourBoost(int value)
{
    const int boost = value > 0 ? 1 : 0;
    if (boost == colourBoost_)
        return;
    colourBoost_ = boost;
    rebuildTables();
    emit colourBoostChanged();
    resendAll();
}

void ClientBridge::setVivid(bool on)
{
    if (on == vivid_)
        return;
    vivid_ = on;
    rebuildTables();
    emit colourBoostChanged();
    resendAll();
}

void ClientBridge::resendAll()
{
    if (!canGrab() || !available() || lastFrame_.isNull())
        return;
    writeRect(lastFrame_, panelRect());
    sendUpdate(panelRect(), panelcolour::isColourful(lastFrame_, panelRect()) ? swtfb::COLOR : swtfb::CLEAN, true);
}

bool ClientBridge::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        pressed_ = true;
        pressClock_ = now();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        pressed_ = false;
        if (updateTimer_.isActive())
            updateTimer_.start(40);
    }
    return false;
}

void ClientBridge::scheduleUpdate(int delayMs)
{
    if (inking_ || grabbing_)
        return;
    if (since(appFrameClock_) < 400) {
        updateTimer_.start(1500);
        return;
    }
    if (!updateTimer_.isActive())
        burstClock_ = now();
    const int delay = pressed_ ? 350 : delayMs;
    const qint64 cap = pressed_ ? 350 : 200;
    updateTimer_.start(int(std::max<qint64>(0, std::min<qint64>(delay, cap - since(burstClock_)))));
}

bool ClientBridge::refresh(qreal x, qreal y, qreal width, qreal height, const QString &mode)
{
    if (!available())
        return false;
    const QRect r = QRectF(x, y, width, height).toAlignedRect() & panelRect();
    if (r.isEmpty())
        return false;
    if (mode == QLatin1String("Force")) {
        if (inking_)
            scheduleUpdate(0);
        else
            fullClean(true);
        return true;
    }
    if (r.width() < width_ - 2 || r.height() < height_ - 2) {
        updateTimer_.stop();
        sendFrame(r);
        return true;
    }
    if (inking_ || since(inkEndClock_) < 2000) {
        scheduleUpdate(0);
    } else if (cleanEvery_ < 2 || since(fullCleanClock_) > 120000) {
        fullCleanClock_ = now();
        updateTimer_.stop();
        sendFrame(r);
    } else {
        scheduleUpdate(0);
    }
    return true;
}

bool ClientBridge::refreshAll(const QString &mode)
{
    return refresh(0, 0, width_, height_, mode);
}

bool ClientBridge::ghost(int)
{
    return false;
}

void ClientBridge::fullClean(bool redraw)
{
    if (!available() || !mapped())
        return;
    updateTimer_.stop();
    pendingCleanup_ = QRect();
    cleanupTimer_.stop();
    fill(0xFFFF);
    sendUpdate(panelRect(), swtfb::COLOR, true);
    clock_->sleepMs(140);
    if (redraw) {
        sendFrame(panelRect());
    } else {
        writeRect(lastFrame_, panelRect());
        sendUpdate(panelRect(), swtfb::COLOR, true);
    }
    fullCleanClock_ = now();
    keypadCount_ = 0;
}

void ClientBridge::onFullCleanTimer()
{
    if (available() && !inking_)
        fullClean(false);
}

void ClientBridge::onCleanupTimer()
{
    if (inking_ || pendingCleanup_.isEmpty())
        return;
    sendUpdate(pendingCleanup_ & panelRect(), swtfb::COLOR, false);
    pendingCleanup_ = QRect();
}

void ClientBridge::flashRefresh()
{
    if (!available() || !mapped())
        return;
    updateTimer_.stop();
    sendFrame(QRect());
    for (std::uint16_t value : {std::uint16_t(0x0000), std::uint16_t(0xFFFF)}) {
        fill(value);
        sendUpdate(panelRect(), swtfb::COLOR, true);
        clock_->sleepMs(250);
    }
    writeRect(lastFrame_, panelRect());
    sendUpdate(panelRect(), swtfb::COLOR, true);
    fullCleanClock_ = now();
}

void ClientBridge::panelSleep()
{
    updateTimer_.stop();
    sendFrame(QRect());
    sendUpdate(QRect(0, 0, 1, 1), swtfb::SLEEP, true);
}

void ClientBridge::typing()
{
    pressed_ = false;
    typed_ = true;
    if (inking_)
        return;
    if (!updateTimer_.isActive())
        burstClock_ = now();
    updateTimer_.start(10);
}

void ClientBridge::dontHold()
{
    pressed_ = false;
}

void ClientBridge::setAppFlat(bool on)
{
    appFlat_ = on;
    if (!on)
        useFlatTable_ = false;
}

void ClientBridge::appOpening()
{
    appOpenClock_ = now();
    keypadCount_ = 0;
}

qint64 ClientBridge::msSinceInk() const
{
    if (inking_)
        return 0;
    return inkEndClock_ == never ? 1000000000 : now() - inkEndClock_;
}

void ClientBridge::setCleanEvery(int n)
{
    cleanEvery_ = std::max(1, n);
}

void ClientBridge::setSettleDelay(int ms)
{
    settleDelay_ = std::clamp(ms, 1000, 600000);
}
