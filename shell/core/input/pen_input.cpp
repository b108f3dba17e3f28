/*
 * Finds an input node, turns its report frames into mouse events and sends them to the window.
 * Construction loads the mapping and tries the candidate nodes; from then on records flow through
 * feed() into the device object, and each SYN_REPORT makes processFrame() choose a press, move,
 * release or nothing. The pen and touch instances meet in static state: the current sample, the
 * last press kind and the registered touch instance, which lets a pen press close an open finger
 * press.
 */
#include "shell/core/input/pen_input.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointingDevice>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/atomic_file.h"
#include "common/monotonic_clock.h"
#include "shell/core/files/small_file.h"
#include "shell/core/input/pen_device.h"
#include "shell/core/input/touch_device.h"

double PenInput::pressure = 1.0;
double PenInput::tiltX = 0.0;
double PenInput::tiltY = 0.0;
bool PenInput::isTouchEvent = false;
bool PenInput::lastPressWasPen_ = false;
PenInput *PenInput::touchInstance_ = nullptr;

namespace {

// In doubles, so that raw values at the limits of the type cannot overflow.
double fraction(int32_t value, int32_t minimum, int32_t maximum)
{
    // The range must not be empty, which tryNode() ensures. Values outside it give results below 0
    // or above 1; mapToWindow() clamps them, rawPress does not.
    return (double(value) - double(minimum)) / (double(maximum) - double(minimum));
}

}  // namespace

PenInput::PenInput(Kind kind, InputDeviceSettings settings, QObject *parent)
    : PenInput(kind, std::move(settings), Seams{}, parent)
{
}

PenInput::PenInput(Kind kind, InputDeviceSettings settings, Seams seams, QObject *parent)
    : QObject(parent),
      kind_(kind),
      settings_(std::move(settings)),
      clock_(seams.clock ? *seams.clock : MonotonicClock::steady()),
      queries_(std::move(seams.queries))
{
    // The newest touch instance takes over the registration that fingers(), finger() and the pen's
    // press rely on.
    if (kind_ == Kind::Touch) {
        auto touch = std::make_unique<TouchDevice>();
        touch_ = touch.get();
        device_ = std::move(touch);
        touchInstance_ = this;
    } else {
        device_ = std::make_unique<PenDevice>();
    }
    // Loaded first, so the line logged on finding a device shows the mapping in force.
    loadMapping();
    openDevice();
}

PenInput::~PenInput()
{
    // An older instance must not clear the registration of a newer one.
    if (touchInstance_ == this)
        touchInstance_ = nullptr;
}

void PenInput::setWindow(QWindow *window) { window_ = window; }

bool PenInput::lastPressWasPen() { return lastPressWasPen_; }

int PenInput::fingers()
{
    return touchInstance_ ? int(touchInstance_->touch_->contacts().size()) : 0;
}

QPointF PenInput::finger(int i)
{
    if (!touchInstance_ || i < 0)
        return {};
    const std::vector<RawPosition> contacts = touchInstance_->touch_->contacts();
    return size_t(i) < contacts.size() ? touchInstance_->mapToWindow(contacts[size_t(i)]) : QPointF();
}

void PenInput::loadMapping()
{
    // Anything but a small regular file counts as unreadable: no mapping.
    const std::optional<QByteArray> read = smallfile::read(settings_.mappingFile);
    if (!read)
        return;
    const QByteArray &text = *read;
    // A plain substring search: case matters, and a match counts wherever it stands in the file.
    swapAxes_ = text.contains("swap=1");
    flipX_ = text.contains("flipx=1");
    flipY_ = text.contains("flipy=1");
}

void PenInput::setMapping(bool swap, bool flipX, bool flipY)
{
    swapAxes_ = swap;
    flipX_ = flipX;
    flipY_ = flipY;
    QDir().mkpath(QFileInfo(settings_.mappingFile).absolutePath());
    // Replaced in one step, so an interrupted write never leaves a mapping
    // that reads differently from either setting.
    files::writeFileAtomically(settings_.mappingFile, QStringLiteral("swap=%1\nflipx=%2\nflipy=%3\n")
                                                          .arg(int(swap)).arg(int(flipX)).arg(int(flipY)).toUtf8());
    emit changed();
}

void PenInput::calibrate(double ax, double ay, double bx, double by)
{
    // The taps differ most along the axis that runs across the window. From (0.9, 0.9) to (0.88,
    // 0.1) the change is 0.02 in x and 0.8 in y, so the axes swap; y falls, so X flips, and the
    // first x is above 0.5, so Y flips.
    const bool swap = std::abs(bx - ax) < std::abs(by - ay);
    if (swap)
        setMapping(true, by < ay, ax > 0.5);
    else
        setMapping(false, bx < ax, ay > 0.5);
}

void PenInput::openDevice()
{
    const bool chosen = !settings_.chosenNode.isEmpty();
    for (const QString &path : EventDeviceReader::candidates(settings_.chosenNode, settings_.nodeFolder)) {
        if (tryNode(path, chosen))
            return;
    }
    std::fprintf(stderr, "[vesk] no '%s' device found\n", settings_.deviceName.toLocal8Bit().constData());
}

bool PenInput::tryNode(const QString &path, bool chosen)
{
    std::unique_ptr<EventDeviceReader> node = EventDeviceReader::open(path, queries_);
    if (!node)
        return false;
    // A chosen node may have any name.
    const QByteArray name = node->name();
    // Names must match byte for byte; even a trailing space rules a node out.
    if (!chosen && settings_.deviceName.toUtf8() != name)
        return false;

    const auto rangeX = node->axis(device_->xAxis());
    const auto rangeY = node->axis(device_->yAxis());
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0, resolutionX = 0;
    // Both ranges must be known; one answer alone is dropped in favour of the fallback, whose
    // minima are 0.
    if (rangeX && rangeY) {
        minX = rangeX->minimum;
        maxX = rangeX->maximum;
        minY = rangeY->minimum;
        maxY = rangeY->maximum;
        resolutionX = rangeX->resolution;
    } else if (chosen && settings_.rangeFallback) {
        maxX = settings_.rangeFallback->width();
        maxY = settings_.rangeFallback->height();
    } else {
        return false;
    }
    if (maxX <= minX || maxY <= minY)
        return false;

    // Reached only once the node is accepted, so a refused candidate leaves the device object and
    // the ranges untouched.
    device_->probe(*node, resolutionX);
    minX_ = minX;
    maxX_ = maxX;
    minY_ = minY;
    maxY_ = maxY;
    node_ = std::move(node);
    node_->start([this](std::span<const input_event> records) { feed(records); });
    std::fprintf(stderr, "[vesk] %s: %s '%s' x %d..%d y %d..%d map swap=%d flipX=%d flipY=%d\n",
                 kind_ == Kind::Touch ? "touch" : "pen", QFile::encodeName(path).constData(), name.constData(), minX_,
                 maxX_, minY_, maxY_, int(swapAxes_), int(flipX_), int(flipY_));
    emit changed();
    return true;
}

void PenInput::feedBytes(std::span<const char> bytes)
{
    feed(bytesFed_.take(bytes));
}

void PenInput::feed(std::span<const input_event> records)
{
    for (const input_event &record : records) {
        if (record.type != EV_SYN)
            device_->apply(record);
        else if (record.code == SYN_REPORT)
            processFrame();
    }
}

void PenInput::processFrame()
{
    // Records are still applied without a window, but no frame is judged, so the pen's presence
    // doesn't change either.
    if (!window_)
        return;
    const std::optional<bool> down = device_->frameDown(clock_.nowMs());
    if (!down) {
        releaseTouchPress();
        return;
    }

    const RawPosition raw = device_->position();
    const QPointF position = mapToWindow(raw);
    if (*down && pressed_) {
        sendMouse(QEvent::MouseMove, Qt::NoButton, pressedButton_, position);
    } else if (*down) {
        // The window then sees the finger's release before the pen's press, never two presses in a
        // row.
        if (kind_ == Kind::Pen && touchInstance_)
            touchInstance_->releaseTouchPress();
        // State changes before delivery, because handlers run inside the calls below. The button
        // is kept until the release, so a tool change in mid-stroke can't leave the wrong one
        // held.
        pressed_ = true;
        pressedButton_ = device_->eraser() ? Qt::RightButton : Qt::LeftButton;
        emit rawPress(fraction(raw.x, minX_, maxX_), fraction(raw.y, minY_, maxY_));
        sendMouse(QEvent::MouseButtonPress, pressedButton_, pressedButton_, position);
    } else if (pressed_) {
        pressed_ = false;
        sendMouse(QEvent::MouseButtonRelease, pressedButton_, Qt::NoButton, position);
    }
}

void PenInput::releaseTouchPress()
{
    // Does nothing unless a finger press is open, so it can be called more than once for the same
    // press.
    if (kind_ != Kind::Touch || !window_ || !pressed_)
        return;
    pressed_ = false;
    sendMouse(QEvent::MouseButtonRelease, pressedButton_, Qt::NoButton, mapToWindow(device_->position()));
}

QPointF PenInput::mapToWindow(RawPosition raw) const
{
    const double u = fraction(raw.x, minX_, maxX_);
    const double v = fraction(raw.y, minY_, maxY_);
    double x = swapAxes_ ? v : u;
    double y = swapAxes_ ? u : v;
    if (flipX_)
        x = 1.0 - x;
    if (flipY_)
        y = 1.0 - y;
    const QSize area = window_ ? window_->geometry().size() : settings_.windowlessArea;
    // Size minus one makes the raw maximum land on the last pixel: in a width of 1001, a fraction
    // of 0.25 gives 250.
    return {(area.width() - 1) * std::clamp(x, 0.0, 1.0), (area.height() - 1) * std::clamp(y, 0.0, 1.0)};
}

void PenInput::sendMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF position)
{
    if (!window_)
        return;
    // The one place the current pen sample is written: around the delivery
    // of the event it describes.
    const ContactSample sample = device_->sample();
    const bool savedTouch = isTouchEvent;
    isTouchEvent = kind_ == Kind::Touch;
    pressure = sample.pressure;
    // Without a tilt in the sample, the values of the previous event stay.
    if (sample.tilt) {
        tiltX = sample.tilt->x();
        tiltY = sample.tilt->y();
    }
    if (type == QEvent::MouseButtonPress)
        lastPressWasPen_ = kind_ == Kind::Pen;
    QMouseEvent event(type, position, window_->mapToGlobal(position), button, buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(window_, &event);
    // Restored rather than cleared, so a delivery nested inside another leaves the outer one's
    // flag intact.
    isTouchEvent = savedTouch;
}
