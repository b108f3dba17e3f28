// The shell's pen and touch record streams: evdev records for a pen and a
// touch instance, handed over in pieces cut at any byte, with device ranges,
// mapping, window size and clock steps taken from the input too.
// Properties: the pieces give exactly the events that the whole records give
// when they complete; every event lies inside the window with its pressure
// and tilt in range; presses, moves and releases of each device pair up, and
// a pen press never finds a finger press still open.
#include <fuzzer/FuzzedDataProvider.h>

#include <QMouseEvent>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/qt_application.h"
#include "common/monotonic_clock.h"
#include "shell/core/input/pen_input.h"

namespace {

qint64 clockNow = 0;

class FuzzClock : public MonotonicClock {
public:
    qint64 nowMs() const override { return clockNow; }
    void sleepMs(int ms) override { clockNow += ms; }
};
FuzzClock fuzzClock;

struct Event {
    int type;
    int button;
    int buttons;
    double x, y, pressure, tiltX, tiltY;
    bool touch;
    bool operator==(const Event &) const = default;
};

class Recorder : public QWindow {
public:
    std::vector<Event> events;

protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            events.push_back({int(event->type()), int(mouse->button()), int(mouse->buttons()), mouse->position().x(),
                              mouse->position().y(), PenInput::pressure, PenInput::tiltX, PenInput::tiltY,
                              PenInput::isTouchEvent});
            return true;
        }
        default:
            return QWindow::event(event);
        }
    }
};

// What the device reports about itself, from the input.
struct Device {
    input_absinfo x{}, y{}, touchMajor{}, pressure{}, tilt{};
};
Device device;

std::optional<input_absinfo> axisOf(int, unsigned axis)
{
    switch (axis) {
    case ABS_X:
    case ABS_MT_POSITION_X: return device.x;
    case ABS_Y:
    case ABS_MT_POSITION_Y: return device.y;
    case ABS_MT_TOUCH_MAJOR: return device.touchMajor;
    case ABS_PRESSURE: return device.pressure;
    case ABS_TILT_X: return device.tilt;
    default: return std::nullopt;
    }
}

input_absinfo range(FuzzedDataProvider &input)
{
    input_absinfo info{};
    info.minimum = input.ConsumeIntegral<std::int32_t>();
    info.maximum = input.ConsumeIntegral<std::int32_t>();
    info.resolution = input.ConsumeIntegral<std::int32_t>();
    return info;
}

std::vector<char> record(std::uint16_t type, std::uint16_t code, std::int32_t value)
{
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    std::vector<char> bytes(sizeof event);
    std::memcpy(bytes.data(), &event, sizeof event);
    return bytes;
}

QString scratchFile(const char *name)
{
    return QString::fromStdString(vesk::fuzz::scratchFolder() + "/" + name);
}

// A plain file stands in for the device node; what it reports comes from
// the input through the query seam.
std::unique_ptr<PenInput> makeInput(PenInput::Kind kind, const char *mappingFile, const char *deviceName)
{
    InputDeviceSettings settings;
    settings.mappingFile = scratchFile(mappingFile);
    settings.deviceName = QString::fromLatin1(deviceName);
    settings.chosenNode = scratchFile("event0");
    settings.nodeFolder = scratchFile("no-devices");
    PenInput::Seams seams;
    seams.clock = &fuzzClock;
    seams.queries = {[](int) { return QByteArray("fuzz"); }, axisOf};
    return std::make_unique<PenInput>(kind, settings, seams);
}

// The process-wide pen state as a run starts: the pen has just left, at a
// time well before the run's clock.
void resetPenState(Recorder &window)
{
    clockNow = 0;
    const auto pen = makeInput(PenInput::Kind::Pen, "reset.conf", "Elan marker input");
    pen->setWindow(&window);
    for (const auto &frame : {record(EV_KEY, BTN_TOUCH, 1), record(EV_SYN, SYN_REPORT, 0),
                              record(EV_KEY, BTN_TOUCH, 0), record(EV_SYN, SYN_REPORT, 0)})
        pen->feedBytes(frame);
    window.events.clear();
}

struct Piece {
    bool touch;
    qint64 clockStep;
    std::vector<char> bytes;
};

void checkEvents(const std::vector<Event> &events, const QSize &window)
{
    std::optional<int> open[2];  // pressed button of the pen and of the touch screen
    for (const Event &event : events) {
        VESK_FUZZ_CHECK(event.x >= 0 && event.x <= window.width() - 1 && event.y >= 0 && event.y <= window.height() - 1,
                        "an event outside the window");
        VESK_FUZZ_CHECK(event.pressure >= 0 && event.pressure <= 1, "pressure out of range");
        VESK_FUZZ_CHECK(event.tiltX >= -1 && event.tiltX <= 1 && event.tiltY >= -1 && event.tiltY <= 1,
                        "tilt out of range");
        std::optional<int> &press = open[event.touch];
        switch (event.type) {
        case QEvent::MouseButtonPress:
            VESK_FUZZ_CHECK(!press, "a second press without a release");
            VESK_FUZZ_CHECK(event.touch || !open[1], "a pen press while a finger press is open");
            press = event.button;
            break;
        case QEvent::MouseMove:
            VESK_FUZZ_CHECK(press && event.buttons == *press, "a move outside a press");
            break;
        case QEvent::MouseButtonRelease:
            VESK_FUZZ_CHECK(press && event.button == *press && event.buttons == 0, "a release without a press");
            press.reset();
            break;
        }
    }
}

// wholeRecords: every piece is held back until it completes records, which
// are then fed whole; otherwise the pieces go in as they are.
std::vector<Event> play(const std::vector<Piece> &pieces, const QSize &size, qint64 start, int mapping,
                        bool wholeRecords)
{
    Recorder window;
    window.resize(size);
    resetPenState(window);
    clockNow = start;

    const auto pen = makeInput(PenInput::Kind::Pen, "pen.conf", "Elan marker input");
    const auto touch = makeInput(PenInput::Kind::Touch, "touch.conf", "Elan touch input");
    for (PenInput *instance : {pen.get(), touch.get()}) {
        instance->setMapping(mapping & 1, mapping & 2, mapping & 4);
        instance->setWindow(&window);
    }
    std::vector<char> held[2];
    for (const Piece &piece : pieces) {
        clockNow += piece.clockStep;
        PenInput &instance = piece.touch ? *touch : *pen;
        if (!wholeRecords) {
            instance.feedBytes(piece.bytes);
        } else {
            std::vector<char> &pending = held[piece.touch];
            pending.insert(pending.end(), piece.bytes.begin(), piece.bytes.end());
            const std::size_t whole = pending.size() / sizeof(input_event);
            std::vector<input_event> records(whole);
            if (whole > 0)
                std::memcpy(records.data(), pending.data(), whole * sizeof(input_event));
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(whole * sizeof(input_event)));
            instance.feed(records);
        }
        const int fingers = PenInput::fingers();
        VESK_FUZZ_CHECK(fingers >= 0 && fingers <= 10, "more fingers than slots");
        for (int i = 0; i <= fingers; ++i) {
            const QPointF at = PenInput::finger(i);
            VESK_FUZZ_CHECK(at.x() >= 0 && at.x() <= size.width() - 1 && at.y() >= 0 && at.y() <= size.height() - 1,
                            "a finger outside the window");
        }
    }
    return window.events;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vesk::fuzz::startQtApplication();
    vesk::fuzz::silenceStdioLogs();
    vesk::fuzz::writeFile(vesk::fuzz::scratchFolder() + "/event0", "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    static const QSize sizes[] = {{954, 1696}, {1, 1}, {100, 50}};
    const QSize window = sizes[input.ConsumeIntegralInRange<std::size_t>(0, std::size(sizes) - 1)];
    const int mapping = input.ConsumeIntegralInRange<int>(0, 7);
    const qint64 start = input.ConsumeIntegralInRange<qint64>(0, 2000);
    if (input.ConsumeBool()) {
        device.x = range(input);
        device.y = range(input);
        device.touchMajor = range(input);
        device.pressure = range(input);
        device.tilt = range(input);
    } else {
        device = {};
        device.x.maximum = 20966;
        device.y.maximum = 15725;
        device.touchMajor.maximum = 255;
        device.pressure.maximum = 4095;
        device.tilt.maximum = 9000;
    }

    std::vector<Piece> pieces;
    while (input.remaining_bytes() > 0) {
        Piece piece;
        piece.touch = input.ConsumeBool();
        piece.clockStep = input.ConsumeIntegralInRange<qint64>(0, 600);
        const auto bytes = input.ConsumeBytes<char>(input.ConsumeIntegralInRange<std::size_t>(1, 96));
        piece.bytes.assign(bytes.begin(), bytes.end());
        pieces.push_back(std::move(piece));
    }

    const std::vector<Event> pieced = play(pieces, window, start, mapping, false);
    checkEvents(pieced, window);
    VESK_FUZZ_CHECK(pieced == play(pieces, window, start, mapping, true),
                    "pieces cut inside records gave other events than the whole records");
    return 0;
}
