// Reading a feed of about one megabyte: media RSS with summaries in markup.
#include <benchmark/benchmark.h>

#include "newsleaf/feeds/feeds.h"

namespace {

// Adds items until the text reaches 1 << 20 = 1,048,576 bytes. The size is tested before each
// item, so the last one may run past that mark. The numbers keep titles and links distinct.
std::string megabyteFeed()
{
    std::string feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:media="http://search.yahoo.com/mrss/" xmlns:dc="http://purl.org/dc/elements/1.1/"><channel>)";
    for (int i = 0; feed.size() < (1u << 20); ++i) {
        const std::string n = std::to_string(i);
        // The title's ampersand is escaped twice, so one reading of the XML still leaves a
        // character reference in it.
        feed += "<item><title>Storm &amp;amp; floods hit coastal town number " + n + " overnight</title>"
                "<link>https://news.test/world/story-" + n + "</link>"
                "<description><![CDATA[<p>Residents of the coastal town were told to leave their homes as the storm "
                "brought floods, &ldquo;record&rdquo; winds and power cuts to the region.</p><p>Officials said the "
                "clean-up would take weeks. Continue reading&hellip;</p>]]></description>"
                "<pubDate>Thu, 17 Dec 2026 09:30:00 GMT</pubDate>"
                "<media:thumbnail url=\"https://news.test/img/" + n + "-small.jpg\" width=\"240\"/>"
                "<media:content url=\"https://news.test/img/" + n + ".jpg\" type=\"image/jpeg\"/></item>\n";
    }
    return feed + "</channel></rss>";
}

void BM_ParseOneMegabyteFeed(benchmark::State &state)
{
    // Built once, outside the timed loop, so that only the parsing is measured.
    const std::string feed = megabyteFeed();
    for (auto _ : state) {
        auto items = newsleaf::feeds::Parse(feed, "Bench");
        // Keeps the optimizer from discarding a result that nothing else uses.
        benchmark::DoNotOptimize(items);
    }
    // Total bytes over all rounds, from which the report derives a throughput.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(feed.size()));
}
BENCHMARK(BM_ParseOneMegabyteFeed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
