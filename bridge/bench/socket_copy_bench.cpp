// What one refresh request costs the socket thread: decoding and clamping,
// and copying the named rows out of the shared framebuffer file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "bridge/panel_framebuffer.h"
#include "panel/swtfb_wire.h"

namespace {

constexpr int panelWidth = 1620, panelHeight = 2160;  // the larger panel

void decodeAndClamp(benchmark::State &state)
{
    const auto bytes = swtfb::encodeUpdate({100, 200, 64, 64, swtfb::FAST, swtfb::wantAck});
    for (auto _ : state) {
        const auto update = swtfb::clampUpdate(swtfb::decodeUpdate(bytes), panelWidth, panelHeight);
        benchmark::DoNotOptimize(update);
    }
}
BENCHMARK(decodeAndClamp);

// Argument: the side of the square copied (ink strokes are small, a page
// turn is the whole panel).
void copyFromSharedFile(benchmark::State &state)
{
    char folder[] = "/tmp/swtfb-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/swtfb";
    PanelFramebuffer panel(panelWidth, panelHeight);
    std::string error;
    panel.sharedFile = createSharedFramebuffer(path, panelWidth, panelHeight, error);
    const int side = int(state.range(0));
    const QRect rect = side >= panelHeight ? panel.panelRect() : QRect(100, 100, side, side);
    for (auto _ : state)
        panel.copyFromSharedFile(rect);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * rect.width() * rect.height() * 2);
    ::unlink(path.c_str());
    ::rmdir(folder);
}
BENCHMARK(copyFromSharedFile)->Arg(32)->Arg(256)->Arg(panelHeight);

}  // namespace

BENCHMARK_MAIN();
