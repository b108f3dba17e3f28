// What one refresh request costs the socket thread at both panel sizes:
// decoding and clamping, and copying the named rows out of the shared
// framebuffer (a whole frame, an ink-sized rectangle), each copy beside a
// plain memcpy of the same bytes in this binary. tools/bench.sh prints the
// ratios.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bridge/panel_framebuffer.h"
#include "panel/swtfb_wire.h"

namespace {

// Two panel sizes: every copy below is registered once for each, so its figures can be read
// against a memcpy at the same size.
const QSize panels[] = {{1620, 2160}, {954, 1696}};

std::string sizeName(QSize panel)
{
    return std::to_string(panel.width()) + "x" + std::to_string(panel.height());
}

void decodeAndClamp(benchmark::State &state)
{
    // Encoded once, before the loop, so only decoding and clamping are timed. The rectangle lies
    // inside the 1620x2160 bounds used below.
    const auto bytes = swtfb::encodeUpdate({100, 200, 64, 64, swtfb::FAST, swtfb::wantAck});
    for (auto _ : state) {
        const auto update = swtfb::clampUpdate(swtfb::decodeUpdate(bytes), 1620, 2160);
        // Marks the result as used; otherwise the compiler could drop the whole computation.
        benchmark::DoNotOptimize(update);
    }
}

// The rows of rect between two RGB565 panels in memory.
void memcpyRows(benchmark::State &state, QSize panel, QRect rect)
{
    // Filling both vectors touches their memory before timing starts. A 1620x2160 panel makes
    // 3,499,200 pixels, or 6,998,400 bytes, in each.
    std::vector<std::uint16_t> source(std::size_t(panel.width()) * panel.height(), 0x1234);
    std::vector<std::uint16_t> target(source.size());
    const std::size_t rowBytes = std::size_t(rect.width()) * 2;
    for (auto _ : state) {
        // Full-width rows lie back to back, so one call does. It copies the whole panel whatever
        // rect's height, which fits because the only full-width rectangle passed in is the whole
        // frame.
        if (rect.width() == panel.width()) {
            std::memcpy(target.data(), source.data(), source.size() * 2);
        } else {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                // Counted in pixels, not bytes: on the 954-wide panel, row 100 of the ink
                // rectangle starts at 100 * 954 + 200 = 95600.
                const std::size_t offset = std::size_t(y) * panel.width() + rect.left();
                std::memcpy(&target[offset], &source[offset], rowBytes);
            }
        }
        benchmark::ClobberMemory();
    }
}

void copyFromSharedFile(benchmark::State &state, QSize panel, QRect rect)
{
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/swtfb-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/swtfb";
    PanelFramebuffer framebuffer(panel.width(), panel.height());
    std::string error;
    framebuffer.sharedFile = createSharedFramebuffer(path, panel.width(), panel.height(), error);
    // The first pass also makes the mapping, and later passes reuse it.
    for (auto _ : state)
        framebuffer.copyFromSharedFile(rect);
    // Two bytes a pixel: a 32x32 rectangle counts as 2048 bytes for each iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * rect.width() * rect.height() * 2);
    ::unlink(path.c_str());
    ::rmdir(folder);
}

template <typename Function>
void figure(const std::string &name, QSize panel, const char *baseline, Function function, QRect rect)
{
    // The lambda runs only after figure has returned, so it captures by value; baseline stays a
    // bare pointer and must be a string literal or null.
    benchmark::RegisterBenchmark((name + "/" + sizeName(panel)).c_str(),
                                 [=](benchmark::State &state) {
                                     function(state, panel, rect);
                                     if (baseline)
                                         state.SetLabel(std::string("baseline=") + baseline + "/" + sizeName(panel));
                                 })
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("decode_and_clamp", decodeAndClamp);
    for (const QSize panel : panels) {
        const QRect frame(QPoint(0, 0), panel), ink(200, 100, 32, 32);
        figure("memcpy_frame16", panel, nullptr, memcpyRows, frame);
        figure("memcpy_rect16_32x32", panel, nullptr, memcpyRows, ink);
        figure("bridge_copy_frame", panel, "memcpy_frame16", copyFromSharedFile, frame);
        figure("bridge_copy_rect32x32", panel, "memcpy_rect16_32x32", copyFromSharedFile, ink);
    }
    // Takes the library's own flags out of argv, so whatever is left afterwards is reported as
    // unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
