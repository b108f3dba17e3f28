// The display client's connection to the bridge, its colour tables and the
// commands the interface gives it. How frames, ink and app screens become
// refreshes is in client_frames.cpp, the rules themselves in the policy.
#include "shell/core/display/client_bridge.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

#include "common/monotonic_clock.h"
#include "panel/swtfb_wire.h"

// Set by the constructor and cleared by the destructor, so it is null while no client exists.
ClientBridge *ClientBridge::instance = nullptr;

namespace {

constexpr int retryPauseMs = 100;
constexpr int livenessIntervalMs = 2000;
constexpr int ackWaitMs = 2000;

// Fills only the seams left unset, so a test can replace one and keep the real others. The grab
// seam stays empty here.
ClientBridge::Seams withDefaults(ClientBridge::Seams seams)
{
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

// Words are padded to five letters so that trace lines align. Modes other than FAST and COLOR,
// SLEEP among them, print as CLEAN.
const char *traceWord(std::uint32_t mode)
{
    if (mode == swtfb::FAST)
        return "FAST ";
    if (mode == swtfb::COLOR)
        return "COLOR";
    return "CLEAN";
}

}  // namespace

ClientBridge::ClientBridge(const DisplayClientSettings &settings) : ClientBridge(settings, Seams{}) {}

// clock_ is read from seams_ after the defaults are filled in, so seams_ must stay declared before
// clock_. The boost setting is reduced to 0 or 1 here, as in setColourBoost.
ClientBridge::ClientBridge(const DisplayClientSettings &settings, Seams seams)
    : settings_(settings),
      seams_(withDefaults(std::move(seams))),
      clock_(seams_.clock),
      policy_(settings.panel),
      colourBoost_(settings.colourBoost > 0 ? 1 : 0)
{
    instance = this;
    // Both tables depend on vivid_ and colourBoost_, which are initialised by now.
    rebuildTables();

    // The tests look the timers up by these names.
    updateTimer_.setObjectName(QStringLiteral("updateTimer"));
    cleanupTimer_.setObjectName(QStringLiteral("cleanupTimer"));
    fullCleanTimer_.setObjectName(QStringLiteral("fullCleanTimer"));
    livenessTimer_.setObjectName(QStringLiteral("livenessTimer"));
    for (QTimer *timer : {&updateTimer_, &cleanupTimer_, &fullCleanTimer_})
        timer->setSingleShot(true);
    livenessTimer_.setInterval(livenessIntervalMs);
    // An empty rectangle means that no part of the frame is forced.
    connect(&updateTimer_, &QTimer::timeout, this, [this] { sendFrame(QRect()); });
    connect(&cleanupTimer_, &QTimer::timeout, this, &ClientBridge::onCleanupTimer);
    connect(&fullCleanTimer_, &QTimer::timeout, this, &ClientBridge::onFullCleanTimer);
    connect(&livenessTimer_, &QTimer::timeout, this, &ClientBridge::checkLiveness);
}

ClientBridge::~ClientBridge()
{
    // A later client may have taken the pointer over; that one must stay reachable.
    if (instance == this)
        instance = nullptr;
}

qint64 ClientBridge::now() const
{
    return clock_->nowMs();
}

void ClientBridge::attachWindow(QQuickWindow *window)
{
    window_ = window;
    // The white picture is the baseline that the first real frame is compared with.
    lastFrame_ = QImage(settings_.panel, QImage::Format_RGB32);
    lastFrame_.fill(Qt::white);
    if (!window)
        return;
    connect(window, &QQuickWindow::frameSwapped, this, [this] { scheduleUpdate(90); });
    window->installEventFilter(this);
}

// Makes one attempt, sleeps 100 ms and tries again while time remains; 1000 ms gives ten attempts
// when opening itself takes no time. A limit of zero makes no attempt. The sleep blocks the
// calling thread.
bool ClientBridge::connectToServer(int timeoutMs)
{
    if (available())
        return true;
    const BridgeConnection::Paths paths{seams_.framebufferPath, seams_.socketPath};
    const qint64 start = now();
    while (now() - start < timeoutMs) {
        connection_ = BridgeConnection::open(paths, settings_.panel);
        if (connection_) {
            std::fprintf(stderr, "[vesk] connected to display server\n");
            livenessTimer_.start();
            return true;
        }
        clock_->sleepMs(retryPauseMs);
    }
    std::fprintf(stderr, "[vesk] display server not reachable (%s, %s)\n", paths.framebuffer.c_str(),
                 paths.socket.c_str());
    return false;
}

void ClientBridge::checkLiveness()
{
    if (!available()) {
        livenessTimer_.stop();
        return;
    }
    if (connection_->lost())
        connectionLost();
}

// Closes the socket but keeps the connection object, so the mapping stays valid for a caller that
// already holds its pointer. From here on available() is false and later commands return early.
void ClientBridge::connectionLost()
{
    std::fprintf(stderr, "[vesk] display server connection lost\n");
    livenessTimer_.stop();
    connection_->close();
    // The exit waits for the event loop, so the operation that found the loss can return first.
    // The callback is copied, so it does not depend on this object still existing.
    QTimer::singleShot(0, QCoreApplication::instance(), [quit = seams_.exitApplication] { quit(3); });
}

std::uint16_t *ClientBridge::pixels()
{
    if (!available())
        return nullptr;
    if (!connection_->framebufferWhole()) {
        connectionLost();
        return nullptr;
    }
    return connection_->pixels();
}

void ClientBridge::sendUpdate(const QRect &rect, std::uint32_t mode, bool wantAck)
{
    if (!available() || rect.isEmpty())
        return;
    if (settings_.traceRequests)
        std::fprintf(stderr, "[bridge] %s %d,%d %dx%d\n", traceWord(mode), rect.x(), rect.y(), rect.width(),
                     rect.height());
    // The wire order puts top before left: QRect(3, 7, 10, 2) goes out as 7, 3, 10, 2.
    if (!connection_->send({std::uint32_t(rect.top()), std::uint32_t(rect.left()), std::uint32_t(rect.width()),
                            std::uint32_t(rect.height()), mode, wantAck ? swtfb::wantAck : 0u})) {
        connectionLost();
        return;
    }
    // This blocks for up to two seconds. A missing answer is not treated as a lost connection.
    if (wantAck)
        connection_->waitForAck(ackWaitMs);
}

void ClientBridge::send(const std::vector<RefreshRequest> &requests)
{
    for (const RefreshRequest &request : requests)
        sendUpdate(request.rect, request.mode, request.wantAck);
}

// RestartIfRunning pushes a waiting cleanup further back but does not begin one, unlike Start.
void ClientBridge::apply(const CleanupTimer &cleanup)
{
    switch (cleanup.command) {
    case CleanupTimer::Leave:
        break;
    case CleanupTimer::Start:
        cleanupTimer_.start(cleanup.delayMs);
        break;
    case CleanupTimer::RestartIfRunning:
        if (cleanupTimer_.isActive())
            cleanupTimer_.start(cleanup.delayMs);
        break;
    case CleanupTimer::Stop:
        cleanupTimer_.stop();
        break;
    }
}

void ClientBridge::writeRect(const QImage &image, const QRect &rect)
{
    writeRect(image, rect, useFlatTable_ ? flatTable_ : panelTable_);
}

void ClientBridge::writeRect(const QImage &image, const QRect &rect, const panelcolour::Table &table)
{
    std::uint16_t *map = pixels();
    if (!map)
        return;
    // Clipping to both the panel and the image keeps reads and writes inside their buffers.
    const QRect area = rect & panelRect() & image.rect();
    if (area.isEmpty())
        return;
    const int stride = settings_.panel.width();
    // The mapping is one row after another without gaps. On a panel 600 wide, an area starting at
    // 10,10 begins at pixel 10 * 600 + 10 = 6010.
    panelcolour::writePanelPixels(image, area, table, map + std::size_t(area.top()) * stride + area.left(), stride);
}

void ClientBridge::fill(std::uint16_t value)
{
    // The framebuffer holds little-endian pixels whatever the processor's own order.
    if (std::uint16_t *map = pixels())
        std::fill_n(map, std::size_t(settings_.panel.width()) * settings_.panel.height(), qToLittleEndian(value));
}

void ClientBridge::rebuildTables()
{
    panelTable_ = panelcolour::buildPanelTable(vivid_);
    // The flat table is derived from the panel table, so the panel table must be built first.
    flatTable_ = panelcolour::buildFlatTable(colourBoost_ > 0, panelTable_);
}

void ClientBridge::setColourBoost(int value)
{
    // Any positive value means on. Going from 1 to 5 is therefore no change and causes no refresh.
    const int boost = value > 0 ? 1 : 0;
    if (boost != colourBoost_) {
        colourBoost_ = boost;
        colourSettingChanged();
    }
}

void ClientBridge::setVivid(bool on)
{
    if (on != vivid_) {
        vivid_ = on;
        colourSettingChanged();
    }
}

void ClientBridge::colourSettingChanged()
{
    rebuildTables();
    emit colourBoostChanged();
    resendAll();
}

// Uses the stored picture instead of grabbing a new one, because only the colour conversion
// changed. The whole panel is sent, as any pixel may now map to another value.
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
        policy_.press(now());
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // A press may have put the frame far back. The release brings a waiting frame forward to
        // 40 ms but does not ask for one when none is waiting.
        policy_.release();
        if (updateTimer_.isActive())
            updateTimer_.start(40);
    }
    // False lets the window handle the event as usual; this filter only watches.
    return false;
}

void ClientBridge::scheduleUpdate(int delayMs)
{
    if (grabbing_)
        return;
    // The policy may give no delay, and then the timer is left as it was.
    if (const std::optional<int> delay = policy_.updateDelay(delayMs, updateTimer_.isActive(), now()))
        updateTimer_.start(*delay);
}

// Returns true when the request was accepted, even if it was only scheduled. It returns false
// without a connection or when nothing of the rectangle lies on the panel.
bool ClientBridge::refresh(qreal x, qreal y, qreal width, qreal height, const QString &mode)
{
    if (!available())
        return false;
    // Fractions widen outwards: x 10.5 with width 5 covers 10 to 16, six pixels. Clipping comes
    // after that.
    const QRect r = QRectF(x, y, width, height).toAlignedRect() & panelRect();
    if (r.isEmpty())
        return false;
    switch (policy_.refresh(r, mode == QLatin1String("Force"), now())) {
    case RefreshAction::Schedule:
        scheduleUpdate(0);
        break;
    case RefreshAction::FullClean:
        fullClean(true);
        break;
    case RefreshAction::SendForced:
        updateTimer_.stop();
        sendFrame(r);
        break;
    }
    return true;
}

bool ClientBridge::refreshAll(const QString &mode)
{
    return refresh(0, 0, settings_.panel.width(), settings_.panel.height(), mode);
}

bool ClientBridge::ghost(int)
{
    return false;
}

// The white pixels must be in the framebuffer before the request that shows them. With redraw a
// fresh frame follows; without it the stored last frame is written back.
void ClientBridge::fullClean(bool redraw)
{
    if (!available())
        return;
    // A waiting frame or cleanup is dropped because the whole panel is about to be refreshed
    // anyway.
    updateTimer_.stop();
    policy_.dropCleanup();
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
    policy_.fullCleanDone(now());
}

void ClientBridge::onFullCleanTimer()
{
    // With the pen down this clean is skipped, since whitening the panel would interrupt the
    // writing.
    if (available() && !policy_.inking())
        fullClean(false);
}

void ClientBridge::onCleanupTimer()
{
    // No pixels are written here; the area is only refreshed again in colour. An empty area is
    // ignored by sendUpdate.
    sendUpdate(policy_.takeCleanup(), swtfb::COLOR, false);
}

void ClientBridge::flashRefresh()
{
    if (!available())
        return;
    updateTimer_.stop();
    // Bringing the last frame up to date first means that the picture restored after the flash is
    // the current one.
    sendFrame(QRect());
    for (std::uint16_t value : {std::uint16_t(0x0000), std::uint16_t(0xFFFF)}) {
        fill(value);
        sendUpdate(panelRect(), swtfb::COLOR, true);
        clock_->sleepMs(250);
    }
    writeRect(lastFrame_, panelRect());
    sendUpdate(panelRect(), swtfb::COLOR, true);
    policy_.fullRefreshShown(now());
}

void ClientBridge::panelSleep()
{
    updateTimer_.stop();
    sendFrame(QRect());
    // The one-pixel rectangle carries no picture. It is there because sendUpdate drops empty
    // rectangles.
    sendUpdate(QRect(0, 0, 1, 1), swtfb::SLEEP, true);
}

void ClientBridge::typing()
{
    if (const std::optional<int> delay = policy_.typing(updateTimer_.isActive(), now()))
        updateTimer_.start(*delay);
}

void ClientBridge::setAppFlat(bool on)
{
    appFlat_ = on;
    // Switching off takes effect at once, while switching on leaves the table choice as it is.
    if (!on)
        useFlatTable_ = false;
}

void ClientBridge::appOpening()
{
    policy_.appOpening(now());
}

qint64 ClientBridge::msSinceInk() const
{
    return policy_.msSinceInk(now());
}
