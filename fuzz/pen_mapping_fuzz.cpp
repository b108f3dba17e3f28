// The pen and touch mapping files ("pen.conf", "touch.conf"): any text is
// read at construction; then a mapping is set (directly or by calibration
// from two tap positions) over a file that may hold anything, even a stale
// temporary beside it. Property: a new instance reads back exactly the
// mapping the first one holds.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/qt_application.h"
#include "shell/core/input/pen_input.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vesk::fuzz::startQtApplication();
    vesk::fuzz::silenceStdioLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool touch = input.ConsumeBool();
    const bool calibrate = input.ConsumeBool();
    const std::string stale = input.ConsumeRandomLengthString(64);
    const std::string file = vesk::fuzz::scratchFolder() + (touch ? "/touch.conf" : "/pen.conf");
    const QString path = QString::fromStdString(file);
    InputDeviceSettings settings;
    settings.mappingFile = path;
    settings.deviceName = touch ? QStringLiteral("Elan touch input") : QStringLiteral("Elan marker input");
    settings.nodeFolder = QString::fromStdString(vesk::fuzz::scratchFolder() + "/no-devices");
    const PenInput::Kind kind = touch ? PenInput::Kind::Touch : PenInput::Kind::Pen;

    vesk::fuzz::writeFile(file + ".tmp", stale);
    vesk::fuzz::writeFile(file, input.ConsumeRandomLengthString(4096));
    PenInput first(kind, settings);
    if (calibrate) {
        const double ax = input.ConsumeFloatingPoint<double>(), ay = input.ConsumeFloatingPoint<double>();
        const double bx = input.ConsumeFloatingPoint<double>(), by = input.ConsumeFloatingPoint<double>();
        first.calibrate(ax, ay, bx, by);
    } else {
        first.setMapping(input.ConsumeBool(), input.ConsumeBool(), input.ConsumeBool());
    }

    const PenInput second(kind, settings);
    VESK_FUZZ_CHECK(second.swapAxes() == first.swapAxes() && second.flipX() == first.flipX() &&
                        second.flipY() == first.flipY(),
                    "the mapping file read back differs from the mapping set");
    return 0;
}
