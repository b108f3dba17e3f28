#include "shell/core/input/pen_input.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

double PenInput::pressure = 1.0;
double PenInput::tiltX = 0.0;
double PenInput::tiltY = 0.0;
bool PenInput::isTouchEvent = false;
bool PenInput::lastPressWasPen_ = false;
PenInput *PenInput::touchInstance_ = nullptr;
bool PenInput::penActive_ = false;
qint64 PenInput::penUpAt_ = -1;

namespace {

constexpr int kRecordsPerRead = 64;
constexpr qint64 kTouchQuietAfterPenMs = 1000;
constexpr int kMaxContacts = 3;
constexpr int32_t kPalmToolType = 2;

qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

PenInput::Clock nowMs = monotonicMs;
QString deviceFolder = QStringLiteral("/dev/input");

int envInt(const char *name)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : 1;
}

QByteArray ioctlName(int fd)
{
    char name[256] = {};
    ::ioctl(fd, EVIOCGNAME(255), name);
    return QByteArray(name);
}

std::optional<input_absinfo> ioctlAxis(int fd, unsigned axis)
{
    input_absinfo info{};
    if (::ioctl(fd, EVIOCGABS(axis), &info) < 0)
        return std::nullopt;
    return info;
}

// In doubles, so that raw values at the limits of the type cannot overflow.
double fraction(int32_t value, int32_t minimum, int32_t maximum)
{
    return (double(value) - double(minimum)) / (double(maximum) - double(minimum));
}

PenInput::DeviceQueries queries{ioctlName, ioctlAxis};

}  // namespace

PenInput::PenInput(const QString &confPath, QObject *parent, const QString &deviceName)
    : QObject(parent), confPath_(confPath), deviceName_(deviceName),
      touch_(deviceName.contains(QLatin1String("touch")))
{
    if (touch_)
        touchInstance_ = this;
    loadMapping();
    openDevice();
}

PenInput::~PenInput()
{
    if (touchInstance_ == this)
        touchInstance_ = nullptr;
    notifier_.reset();
    if (keepAliveWriter_ >= 0)
        ::close(keepAliveWriter_);
    if (fd_ >= 0)
        ::close(fd_);
}

void PenInput::setWindow(QWindow *window) { window_ = window; }

void PenInput::setClock(Clock replacement) { nowMs = replacement ? replacement : monotonicMs; }

void PenInput::setDeviceFolder(const QString &folder) { deviceFolder = folder; }

void PenInput::setDeviceQueries(DeviceQueries replacement)
{
    queries.name = replacement.name ? std::move(replacement.name) : ioctlName;
    queries.axis = replacement.axis ? std::move(replacement.axis) : ioctlAxis;
}

bool PenInput::lastPressWasPen() { return lastPressWasPen_; }

int PenInput::fingers()
{
    if (!touchInstance_)
        return 0;
    return int(std::count_if(touchInstance_->slots_.begin(), touchInstance_->slots_.end(),
                             [](const Slot &slot) { return slot.trackingId >= 0; }));
}

QPointF PenInput::finger(int i)
{
    if (!touchInstance_ || i < 0)
        return {};
    int seen = 0;
    for (const Slot &slot : touchInstance_->slots_) {
        if (slot.trackingId < 0)
            continue;
        if (seen++ == i)
            return touchInstance_->mapToWindow(slot.x, slot.y);
    }
    return {};
}

void PenInput::loadMapping()
{
    QFile file(confPath_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.readAll();
    swapAxes_ = text.contains("swap=1");
    flipX_ = text.contains("flipx=1");
    flipY_ = text.contains("flipy=1");
}

void PenInput::setMapping(bool swap, bool flipX, bool flipY)
{
    swapAxes_ = swap;
    flipX_ = flipX;
    flipY_ = flipY;
    QDir().mkpath(QFileInfo(confPath_).absolutePath());
    // Written beside the target and renamed over it, so an interrupted write
    // never leaves a mapping that reads differently from either setting.
    const QString temporary = confPath_ + QStringLiteral(".tmp");
    QFile file(temporary);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QByteArray text = QStringLiteral("swap=%1\nflipx=%2\nflipy=%3\n")
                                    .arg(int(swap)).arg(int(flipX)).arg(int(flipY)).toUtf8();
        const bool written = file.write(text) == text.size() && file.flush();
        file.close();
        if (!written || std::rename(QFile::encodeName(temporary).constData(),
                                    QFile::encodeName(confPath_).constData()) != 0)
            QFile::remove(temporary);
    }
    emit changed();
}

void PenInput::calibrate(double ax, double ay, double bx, double by)
{
    const bool swap = std::abs(bx - ax) < std::abs(by - ay);
    if (swap)
        setMapping(true, by < ay, ax > 0.5);
    else
        setMapping(false, bx < ax, ay > 0.5);
}

void PenInput::openDevice()
{
    const QByteArray chosen = qgetenv(touch_ ? "VESK_TOUCH_DEVICE" : "VESK_PEN_DEVICE");
    QStringList candidates;
    if (!chosen.isEmpty())
        candidates << QFile::decodeName(chosen);
    const QDir folder(deviceFolder);
    const QStringList entries = folder.entryList({QStringLiteral("event*")},
                                                 QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries)
        candidates << deviceFolder + QLatin1Char('/') + entry;

    for (const QString &path : candidates) {
        if (tryCandidate(path, !chosen.isEmpty()))
            return;
    }
    std::fprintf(stderr, "[vesk] no '%s' device found\n", deviceName_.toLocal8Bit().constData());
}

bool PenInput::tryCandidate(const QString &path, bool acceptAnyName)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    auto reject = [fd] {
        ::close(fd);
        return false;
    };

    const QByteArray name = queries.name(fd);
    if (!acceptAnyName && deviceName_.toUtf8() != name)
        return reject();

    const auto rangeX = queries.axis(fd, touch_ ? ABS_MT_POSITION_X : ABS_X);
    const auto rangeY = queries.axis(fd, touch_ ? ABS_MT_POSITION_Y : ABS_Y);
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0, resolutionX = 0;
    if (rangeX && rangeY) {
        minX = rangeX->minimum;
        maxX = rangeX->maximum;
        minY = rangeY->minimum;
        maxY = rangeY->maximum;
        resolutionX = rangeX->resolution;
    } else {
        const QList<QByteArray> parts = qgetenv("VESK_PEN_RANGE").split(',');
        if (!acceptAnyName || parts.size() != 2)
            return reject();
        maxX = parts[0].toInt();
        maxY = parts[1].toInt();
    }
    if (maxX <= minX || maxY <= minY)
        return reject();

    if (touch_) {
        const auto major = queries.axis(fd, ABS_MT_TOUCH_MAJOR);
        if (major && major->maximum > 0) {
            // In 64 bits: a device may report values near the type's limits.
            const qint64 maximum = major->maximum;
            const qint64 threshold = resolutionX > 0 ? 20 * qint64(resolutionX) : maximum * 3 >= 20 ? maximum * 3 / 10 : 1;
            palmThreshold_ = int(std::min<qint64>(threshold, std::numeric_limits<int>::max()));
            std::fprintf(stderr, "[vesk] touch: contact size %s (palm above %d)\n", "reported", palmThreshold_);
        } else {
            std::fprintf(stderr, "[vesk] touch: contact size %s (palm above %d)\n", "not reported", 0);
        }
    } else {
        if (const auto info = queries.axis(fd, ABS_PRESSURE); info && info->maximum > 0)
            pressureMax_ = info->maximum;
        if (const auto info = queries.axis(fd, ABS_TILT_X); info && info->maximum > 0)
            tiltMax_ = info->maximum;
    }

    fd_ = fd;
    devicePath_ = path;
    minX_ = minX;
    maxX_ = maxX;
    minY_ = minY;
    maxY_ = maxY;
    // A FIFO standing in for the device reports hang-up for ever once its
    // last writer has gone, and the notifier would then fire without pause;
    // holding a writer of our own keeps it quiet until data arrives.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
        keepAliveWriter_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PenInput::readAvailable);
    std::fprintf(stderr, "[vesk] %s: %s '%s' x %d..%d y %d..%d map swap=%d flipX=%d flipY=%d\n",
                 touch_ ? "touch" : "pen", QFile::encodeName(path).constData(), name.constData(), minX_, maxX_, minY_, maxY_,
                 int(swapAxes_), int(flipX_), int(flipY_));
    emit changed();
    return true;
}

void PenInput::readAvailable()
{
    char batch[kRecordsPerRead * sizeof(input_event)];
    for (;;) {
        const ssize_t got = ::read(fd_, batch, sizeof batch);
        if (got == 0)
            return;
        if (got < 0) {
            if (errno != EAGAIN && errno != EINTR)
                std::fprintf(stderr, "[vesk] pen: read error %s\n", std::strerror(errno));
            return;
        }
        feedBytes({batch, size_t(got)});
    }
}

void PenInput::feedBytes(std::span<const char> bytes)
{
    // A FIFO may hand over a record in pieces: the piece is kept rather than
    // shifting the stream.
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    const size_t whole = pending_.size() / sizeof(input_event);
    if (whole == 0)
        return;  // no record to copy out yet, and no buffer to copy it into
    std::vector<input_event> records(whole);
    std::memcpy(records.data(), pending_.data(), whole * sizeof(input_event));
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(whole * sizeof(input_event)));
    feed(records);
}

void PenInput::feed(std::span<const input_event> records)
{
    for (const input_event &record : records)
        applyRecord(record);
}

void PenInput::applyRecord(const input_event &record)
{
    if (record.type == EV_SYN) {
        if (record.code == SYN_REPORT)
            processFrame();
        return;
    }
    if (touch_)
        applyTouchRecord(record.type, record.code, record.value);
    else
        applyPenRecord(record.type, record.code, record.value);
}

void PenInput::applyPenRecord(uint16_t type, uint16_t code, int32_t value)
{
    if (type == EV_KEY) {
        switch (code) {
        case BTN_TOUCH: touching_ = value != 0; break;
        case BTN_TOOL_RUBBER:
            eraserTool_ = value != 0;
            inProximity_ = value != 0;
            break;
        case BTN_TOOL_PEN: inProximity_ = value != 0; break;
        }
    } else if (type == EV_ABS) {
        switch (code) {
        case ABS_X: rawX_ = value; break;
        case ABS_Y: rawY_ = value; break;
        case ABS_PRESSURE: rawPressure_ = value; break;
        case ABS_TILT_X: rawTiltX_ = value; break;
        case ABS_TILT_Y: rawTiltY_ = value; break;
        }
    }
}

void PenInput::applyTouchRecord(uint16_t type, uint16_t code, int32_t value)
{
    if (type == EV_KEY) {
        if (code == BTN_TOOL_RUBBER)
            eraserTool_ = value != 0;
        return;
    }
    if (type != EV_ABS)
        return;
    if (code == ABS_MT_SLOT) {
        currentSlot_ = value;
        return;
    }
    if (currentSlot_ < 0 || currentSlot_ >= int(slots_.size()))
        return;
    Slot &slot = slots_[size_t(currentSlot_)];
    const bool first = currentSlot_ == 0;
    switch (code) {
    case ABS_MT_TOUCH_MAJOR: slot.touchMajor = value; break;
    case ABS_MT_POSITION_X:
        slot.x = value;
        if (first)
            rawX_ = value;
        break;
    case ABS_MT_POSITION_Y:
        slot.y = value;
        if (first)
            rawY_ = value;
        break;
    case ABS_MT_TOOL_TYPE: slot.toolType = value; break;
    case ABS_MT_TRACKING_ID:
        slot.trackingId = value;
        if (value < 0) {
            slot.touchMajor = 0;
            slot.toolType = 0;
        }
        if (first)
            touching_ = value >= 0;
        break;
    }
}

bool PenInput::touchSuppressed()
{
    const bool penRecent = penActive_ || (penUpAt_ >= 0 && nowMs() - penUpAt_ < kTouchQuietAfterPenMs);
    if (penRecent) {
        releaseTouchPress();
        return true;
    }
    int contacts = 0;
    bool palm = false;
    for (const Slot &slot : slots_) {
        if (slot.trackingId < 0)
            continue;
        ++contacts;
        if (slot.toolType == kPalmToolType || (palmThreshold_ > 0 && slot.touchMajor > palmThreshold_))
            palm = true;
    }
    if (contacts == 0) {
        palmLatch_ = false;
        return false;
    }
    if (palm || contacts > kMaxContacts)
        palmLatch_ = true;
    if (palmLatch_) {
        releaseTouchPress();
        return true;
    }
    return false;
}

void PenInput::processFrame()
{
    if (!window_)
        return;
    const bool down = touching_ || rawPressure_ > 0;
    if (touch_ && touchSuppressed())
        return;
    if (!touch_) {
        if (inProximity_) {
            penActive_ = true;
        } else if (down != penActive_) {
            penActive_ = down;
            if (!penActive_)
                penUpAt_ = nowMs();
        }
    }

    const QPointF position = mapToWindow(rawX_, rawY_);
    if (down && pressed_) {
        sendMouse(QEvent::MouseMove, Qt::NoButton, pressedButton_, position);
    } else if (down) {
        if (!touch_ && touchInstance_)
            touchInstance_->releaseTouchPress();
        pressed_ = true;
        pressedButton_ = eraserTool_ ? Qt::RightButton : Qt::LeftButton;
        emit rawPress(fraction(rawX_, minX_, maxX_), fraction(rawY_, minY_, maxY_));
        sendMouse(QEvent::MouseButtonPress, pressedButton_, pressedButton_, position);
    } else if (pressed_) {
        pressed_ = false;
        sendMouse(QEvent::MouseButtonRelease, pressedButton_, Qt::NoButton, position);
    }
}

void PenInput::releaseTouchPress()
{
    if (!touch_ || !window_ || !pressed_)
        return;
    pressed_ = false;
    sendMouse(QEvent::MouseButtonRelease, pressedButton_, Qt::NoButton, mapToWindow(slots_[0].x, slots_[0].y));
}

QPointF PenInput::mapToWindow(int32_t a, int32_t b) const
{
    const double u = fraction(a, minX_, maxX_);
    const double v = fraction(b, minY_, maxY_);
    double x = swapAxes_ ? v : u;
    double y = swapAxes_ ? u : v;
    if (flipX_)
        x = 1.0 - x;
    if (flipY_)
        y = 1.0 - y;
    double width = 0, height = 0;
    if (window_) {
        width = window_->geometry().width();
        height = window_->geometry().height();
    } else {
        width = envInt("SWTFB_WIDTH");
        height = envInt("SWTFB_HEIGHT");
    }
    return {(width - 1) * std::clamp(x, 0.0, 1.0), (height - 1) * std::clamp(y, 0.0, 1.0)};
}

void PenInput::sendMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF position)
{
    if (!window_)
        return;
    const bool savedTouch = isTouchEvent;
    isTouchEvent = touch_;
    if (touch_) {
        pressure = 1.0;
    } else {
        const double maximum = pressureMax_ > 0 ? pressureMax_ : 1;
        pressure = std::clamp(rawPressure_ / maximum, 0.0, 1.0);
        if (tiltMax_ <= 0) {
            tiltX = tiltY = 0.0;
        } else {
            tiltX = std::clamp(double(rawTiltX_) / tiltMax_, -1.0, 1.0);
            tiltY = std::clamp(double(rawTiltY_) / tiltMax_, -1.0, 1.0);
        }
    }
    if (type == QEvent::MouseButtonPress)
        lastPressWasPen_ = !touch_;
    QMouseEvent event(type, position, window_->mapToGlobal(position), button, buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(window_, &event);
    isTouchEvent = savedTouch;
}
