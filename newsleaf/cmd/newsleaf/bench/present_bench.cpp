// What one Present costs on the Paper Pro panel: a change of every row, a
// 60-row band (a status line, a button), and no change, each beside a plain
// copy of the RGBA frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "newsleaf/cmd/newsleaf/fb_display.h"

namespace {

constexpr int width = 1620, height = 2160;
const std::string panelName = "1620x2160";

// A screen held in plain memory with two bytes a pixel, 6,998,400 in all. Its update calls return
// success at once, so the timings hold the work of Present and no wait for a panel.
class MemoryScreen : public newsleaf::qtfb::Screen {
public:
    std::span<std::uint8_t> Shm() override { return pixels; }
    vesk::base::Result<void> FullUpdate() override { return {}; }
    vesk::base::Result<void> PartialUpdate(int, int, int, int) override { return {}; }
    vesk::base::Result<void> RequestFullRefresh() override { return {}; }
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t(width) * height * 2, 0xFF);
};

// An RGBA frame of four bytes a pixel, 13,996,800 in all, with every byte set to value.
std::vector<std::uint8_t> picture(std::uint8_t value) { return std::vector<std::uint8_t>(std::size_t(width) * height * 4, value); }

// Takes the frame by value, so the caller's copy stays as it was. The rows from first on must lie
// inside the frame: memset checks nothing. Row 1000 starts at byte 6,480,000 and 60 rows cover
// 388,800 bytes.
std::vector<std::uint8_t> withBand(std::vector<std::uint8_t> frame, int first, int rows)
{
    std::memset(frame.data() + std::size_t(first) * width * 4, 0x20, std::size_t(rows) * width * 4);
    return frame;
}

// Presents a and b in turn, so every call sees the change between them.
void alternate(benchmark::State &state, const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    MemoryScreen screen;
    newsleaf::FbDisplay display(screen, width, height);
    // Shows a before timing starts, so the first timed call, which presents b, already meets the
    // change being measured.
    display.Present({a, width, height});
    bool second = true;
    for (auto _ : state) {
        display.Present({second ? b : a, width, height});
        second = !second;
        // Makes the compiler treat memory as read and changed here, so it cannot drop the writes
        // as unused.
        benchmark::ClobberMemory();
    }
}

void memcpyFrame(benchmark::State &state)
{
    const auto from = picture(0xFF);
    auto to = picture(0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
}

void presentFullChange(benchmark::State &state) { alternate(state, picture(0xFF), picture(0x00)); }
void presentBand60(benchmark::State &state)
{
    const auto white = picture(0xFF);
    alternate(state, white, withBand(white, 1000, 60));
}
void presentUnchanged(benchmark::State &state)
{
    const auto white = picture(0xFF);
    // The same frame on both sides: after the untimed first Present, no timed call brings a
    // change.
    alternate(state, white, white);
}

// Registers one benchmark under its name and the panel size. The lambda captures by value because
// it runs later, from RunSpecifiedBenchmarks, when the arguments of this call are gone.
template <typename Function>
void figure(const std::string &name, const char *baseline, Function function)
{
    benchmark::RegisterBenchmark((name + "/" + panelName).c_str(),
                                 [=](benchmark::State &state) {
                                     function(state);
                                     // The plain copy passes a null baseline and gets no label;
                                     // the others name it as "baseline=memcpy_frame32/1620x2160".
                                     if (baseline)
                                         state.SetLabel(std::string("baseline=") + baseline + "/" + panelName);
                                 })
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char **argv)
{
    // Registration has to come before RunSpecifiedBenchmarks, which runs only what it finds
    // registered.
    figure("memcpy_frame32", nullptr, memcpyFrame);
    figure("present_full_change", "memcpy_frame32", presentFullChange);
    figure("present_band60", "memcpy_frame32", presentBand60);
    figure("present_unchanged", "memcpy_frame32", presentUnchanged);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
