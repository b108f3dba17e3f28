// One capture pass at the panel's size: diff, join and encode, for a change
// inside one tile and for a change of the whole screen.
#include "veskmail/cmd/vesk-share/frame.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace vesk::share;

// The timed part follows Capture::pass for a frame with viewers, without the publishing.
void capturePass(benchmark::State &state, bool whole) {
    const Geometry g{954, 1696};
    std::vector<uint8_t> last(g.frameBytes(), 0xFF), current(g.frameBytes());
    // Neighbouring bytes differ by 4 or 5, so no tile can equal the all-0xFF frame and every tile
    // counts as changed.
    for (size_t i = 0; i < current.size(); ++i) current[i] = uint8_t(i * 131 >> 5);
    for (auto _ : state) {
        state.PauseTiming();
        // The pass copies the changes into last, so without a reset the second round would find
        // nothing to do.
        std::memset(last.data(), 0xFF, last.size());
        if (!whole) {
            std::memcpy(last.data(), current.data(), current.size());
            // Flips one byte of the pixel at column 500, row 800, at two bytes a pixel.
            last[(500 + size_t(g.width) * 800) * 2] ^= 0xFF;
        }
        state.ResumeTiming();
        const DirtyMap dirty = diffTiles(g, current.data(), last.data());
        copyDirtyTiles(g, dirty, current.data(), last.data());
        size_t bytes = 0;
        for (const Rect &r : join(dirty, g.columns(), g.rows(), g.width, g.height))
            bytes += packet(g, last.data(), {r.left, r.top}, {r.right, r.bottom}).size();
        // Keeps the compiler from dropping the encoding as unused work.
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_CapturePassOneTile(benchmark::State &state) { capturePass(state, false); }
void BM_CapturePassWholeScreen(benchmark::State &state) { capturePass(state, true); }

}  // namespace

BENCHMARK(BM_CapturePassOneTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapturePassWholeScreen)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
