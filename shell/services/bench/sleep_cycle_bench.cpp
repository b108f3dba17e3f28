// How long one sleep cycle of 500 wakes without a person takes through the
// fake platform, whose virtual time makes the waits free: what is left is
// the cycle's own work and its 1001 lines of power.log, each of which syncs
// every file system. Argument 0 leaves power.log unwritable, which skips the
// syncs, and so times the cycle alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>

#include "shell/services/power.h"
#include "shell/services/testing/fake_sleep_platform.h"
#include "shell/services/testing/power_fixture.h"

namespace {

using namespace vesk::testing;

void fiveHundredWakes(benchmark::State &state)
{
    PowerFixture fixture;
    auto fake = std::make_shared<FakeSleepPlatform>(fixture.clock(), 1772600767);
    const auto power = fixture.make([&](PowerPlatform &platform) {
        platform.sleepPlatform = [&](const SleepDevices &) { return fake; };
        platform.now = [&] { return fake->wallTime(); };
    });
    fake->radio = false;
    if (state.range(0) == 0)
        std::filesystem::remove_all(fixture.file("root/data"));
    for (auto _ : state) {
        fake->suspends = 0;
        fake->trace.clear();
        power->sleepNow();
        if (fake->suspends != 500)
            state.SkipWithError("the cycle did not run to its 500th wake");
    }
}
BENCHMARK(fiveHundredWakes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The cycle logs every wake to standard error too.
    std::freopen("/dev/null", "w", stderr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
