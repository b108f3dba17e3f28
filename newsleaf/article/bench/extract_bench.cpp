// Extracting a story page of about one megabyte: navigation, figures and
// many paragraphs in nested containers, as pages of large outlets are.
#include <benchmark/benchmark.h>

#include "newsleaf/article/article.h"

namespace {

// There is no article element, so Extract has to go through its paragraph scoring, the longer
// path.
std::string megabytePage()
{
    std::string page = "<!DOCTYPE html><html><head><meta property=og:image content=/share.jpg>"
                       "<script>var config = {};</script></head><body><header><nav>";
    for (int i = 0; i < 200; ++i)
        page += "<a href=/section/" + std::to_string(i) + ">Section " + std::to_string(i) + "</a>";
    page += "</nav></header><main><div class=story><div class=body>";
    // The size is checked before each block, so the page ends slightly above 1,048,576 bytes.
    for (int i = 0; page.size() < (1u << 20); ++i) {
        const std::string n = std::to_string(i);
        page += "<div class=block><p>Paragraph " + n + " tells how the harbour wall was rebuilt through the "
                "winter, with <a href=/x>links</a> and <em>emphasis</em> as real pages have them.</p>";
        // Blocks 0, 50, 100 and so on get a figure, far more than the extractor keeps, so its
        // picture limit is exercised too.
        if (i % 50 == 0)
            page += "<figure><picture><source type=image/webp srcset=\"/i/" + n + "-800.webp 800w, /i/" + n +
                    "-1600.webp 1600w\"><img src=/i/" + n + ".jpg></picture><figcaption>Picture " + n +
                    "</figcaption></figure>";
        page += "</div>";
    }
    return page + "</div></div></main><footer>© Bench</footer></body></html>";
}

void BM_ExtractOneMegabytePage(benchmark::State &state)
{
    // Built once outside the timed loop, so only the extraction is measured.
    const std::string page = megabytePage();
    for (auto _ : state) {
        auto blocks = newsleaf::article::Extract(page, std::string("https://bench.example/story"));
        // Keeps the compiler from dropping a result that nothing reads.
        benchmark::DoNotOptimize(blocks);
    }
    // Lets the library report bytes per second beside the time per page.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(page.size()));
}
BENCHMARK(BM_ExtractOneMegabytePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
