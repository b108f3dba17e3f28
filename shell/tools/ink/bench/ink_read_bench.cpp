// The recogniser on the largest network its buffers allow (64, 64, 256, 256
// channels): one character, and 64 characters over one and four readers.
#include <benchmark/benchmark.h>

#include <cmath>

#include "shell/tools/ink/ink_batch.h"
#include "shell/tools/ink/ink_network.h"
#include "shell/tools/ink/testing/model_writer.h"

namespace {

// Built on the first call and then shared by both benchmarks, which only read it.
const ink::InkModel &fullModel()
{
    static const ink::InkModel model = ink::parseInkModel(ink::fixtures::modelFile(ink::fixtures::fullSizeShape()));
    return model;
}

// A hand-written-looking character: a loop and a tail.
ink::Strokes character(int variant)
{
    ink::Stroke loop, tail;
    // The angle step 0.2618 is about 15 degrees, so 24 steps come to 6.283 and the 25th point
    // closes the loop. Each variant starts 0.1 radians further on.
    for (int i = 0; i <= 24; ++i) {
        const float angle = float(i) * 0.2618f + float(variant) * 0.1f;
        loop.push_back(100 + 40 * std::cos(angle));
        loop.push_back(100 + 55 * std::sin(angle));
    }
    // The tail's end moves between 170 and 176, so variants 0 and 7 share a tail but not a loop.
    tail = {140, 100, 145, 170 + float(variant % 7)};
    return {loop, tail};
}

void BM_ReadOneCharacter(benchmark::State &state)
{
    const ink::Strokes strokes = character(0);
    ink::Reading reading;
    for (auto _ : state) {
        ink::readStrokes(fullModel(), strokes, reading);
        benchmark::DoNotOptimize(reading.probabilities.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadOneCharacter)->Unit(benchmark::kMillisecond);

void BM_ReadManyCharacters(benchmark::State &state)
{
    std::vector<ink::Strokes> groups;
    for (int i = 0; i < 64; ++i)
        groups.push_back(character(i));
    // The argument is passed as the hardware thread count; with 64 groups, 1 gives one reader and
    // 4 gives four.
    for (auto _ : state)
        benchmark::DoNotOptimize(ink::readGroups(fullModel(), groups, unsigned(state.range(0))).data());
    state.SetItemsProcessed(state.iterations() * 64);
}
// Real time is measured because the calling thread's CPU time would leave out the work done on the
// other readers.
BENCHMARK(BM_ReadManyCharacters)->ArgName("readers")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
