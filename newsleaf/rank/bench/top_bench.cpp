// Ranking one refresh's worth of items: 400 from eight outlets, with many
// stories carried by several of them.
#include <benchmark/benchmark.h>

#include "newsleaf/rank/rank.h"

namespace {

using namespace std::chrono;

void BM_TopOf400Items(benchmark::State &state)
{
    const std::vector<std::string> outlets{"BBC", "The Guardian", "Al Jazeera", "NPR", "DW", "France 24", "CBC",
                                           "NY Times"};
    const std::vector<std::string> topics{"storm", "election", "summit", "ceasefire", "earthquake", "strike",
                                          "wildfire", "budget", "vaccine", "protest"};
    const auto now = system_clock::now();
    std::vector<newsleaf::feeds::Item> items;
    // Items 8e and 8e + 4 share event e and so the same title, once from BBC and once from DW:
    // items 0 and 4 are event 0, items 8 and 12 event 1. That makes 50 pairs; the other 300 items
    // have events of their own from 1001 up.
    for (int i = 0; i < 400; ++i) {
        // Every fourth item retells an earlier event in other words.
        const int event = i % 4 == 0 ? i / 8 : 1000 + i;
        const std::string &topic = topics[std::size_t(event) % topics.size()];
        newsleaf::feeds::Item item;
        item.Source = outlets[std::size_t(i) % outlets.size()];
        item.Title = "Officials in region" + std::to_string(event) + " respond to " + topic + " affecting thousands";
        item.Summary = "Residents of region" + std::to_string(event) + " described the " + topic +
                       " as the worst in decades, while ministers promised help within days.";
        item.Link = "https://news.test/" + std::to_string(i);
        // Five minutes apart, the oldest is 399 * 5 = 1995 minutes or 33.25 hours old, so the
        // 36-hour window drops none of them.
        item.Published = now - minutes(5 * i);
        items.push_back(std::move(item));
    }
    // The items are built outside the timed loop, so just the ranking is measured.
    for (auto _ : state) {
        auto stories = newsleaf::rank::Top(items, outlets, now, hours(36), 50);
        benchmark::DoNotOptimize(stories);
    }
}
BENCHMARK(BM_TopOf400Items)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
