// Writing a ten-page article with three cached pictures on the large page:
// font loading, layout, compression of the three fonts and the pages.
#include <benchmark/benchmark.h>

#include "newsleaf/imgcache/image.h"
#include "newsleaf/pdf/pdf.h"

namespace {

using namespace newsleaf;

pdf::Picture picture(int width, int height)
{
    imgcache::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    // The values vary with the index, so the encoder gets detail to compress instead of one flat
    // colour.
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
        image.rgb[i] = std::uint8_t((i * 7) ^ (i >> 11));
    return {*imgcache::encodeJpeg(image, 85), width, height};
}

// Runs one complete write and returns its page count, or zero if it failed. Each call replaces
// what out held before.
int write(const pdf::Article &article, const pdf::PictureSource &pictures, std::string &out)
{
    auto pages = pdf::Write(
        [&](std::string_view bytes) {
            out = bytes;
            return vesk::base::Result<void>{};
        },
        article, 0, 0, pictures);
    return pages.value_or(0);
}

void BM_WriteTenPageArticle(benchmark::State &state)
{
    const std::vector<pdf::Picture> pictures = {picture(1360, 906), picture(1360, 1400), picture(800, 600)};
    const pdf::PictureSource source = [&](const std::string &image) {
        return std::optional(pictures[std::size_t(image.back() - '0')]);
    };
    pdf::Article article;
    article.Title = "A long read about the harbour, the ferries and the town that grew around them";
    article.Source = "The Guardian";
    article.Link = "https://www.example.org/2024/03/05/long-read";
    article.Published.At = std::chrono::system_clock::now();
    article.Saved.At = article.Published.At;
    // Paragraphs are added until the article fills ten pages.
    std::string out;
    // The whole article is written again after each added paragraph to count its pages; this
    // happens before the timed loop and does not enter the result.
    for (int i = 0; write(article, source, out) < 10; ++i) {
        if (i % 6 == 0)
            article.Blocks.push_back({true, "", "Chapter " + std::to_string(i / 6 + 1)});
        article.Blocks.push_back({false, "", "Paragraph " + std::to_string(i) +
                                                 ": the ferries leave at dawn, the fish market opens, and the "
                                                 "harbour master counts the boats that come back in the evening."});
        if (i == 3 || i == 20 || i == 40)
            article.Blocks.push_back(
                {false, "https://img/" + std::to_string(i == 3 ? 0 : i == 20 ? 1 : 2), "A caption under the picture"});
    }
    // Pictures are numbered from zero, so /Im2 is the third. It is added after paragraph 40 and
    // would be absent if ten pages were full sooner.
    if (out.find("/Im2 ") == std::string::npos)
        state.SkipWithError("the article lacks its third picture");
    int pages = 0;
    for (auto _ : state) {
        pages = write(article, source, out);
        // Makes the buffer count as used, so the compiler cannot discard the work being timed.
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pages"] = pages;
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_WriteTenPageArticle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
