// Drawing whole screens on the large panel in portrait (1620 x 2160): the
// front page with five thumbnails, made from their pictures or taken from
// the cache, and an article page with a picture scaled into the column.
#include <benchmark/benchmark.h>

#include "newsleaf/ui/fixtures.h"
#include "newsleaf/ui/renderer.h"

namespace {

using namespace newsleaf::ui;
using namespace std::chrono;

// Times one renderer call per benchmark, with the device size, pictures and renderer prepared by
// Screens before the loop so that their cost stays out of the figures. The renderer lives through
// all passes of a run, so what it keeps from one pass speeds up the next unless it is reset. Story
// ages count from this fixed time, so the text drawn is the same on every run.
const Time kNow = sys_days{2026y / December / 17} + 9h;

struct Screens {
    Screens()
    {
        SetDevice(1620, 2160);
        SetOrientation(false);
        renderer = NewRenderer();
        fixtures::addThumbnails(shelf);
        fixtures::addPhotos(shelf);
        // The callback holds a pointer to shelf, so a Screens must stay where it was built.
        // Declared before renderer, shelf is also destroyed after it.
        renderer->Load = shelf.source();
    }
    fixtures::PictureShelf shelf;
    std::unique_ptr<Renderer> renderer;
};

void BM_FrontPage(benchmark::State &state, bool freshThumbnails)
{
    Screens screens;
    const auto stories = fixtures::frontPage(kNow, 50);
    for (auto _ : state) {
        // The reset runs inside the timed loop, so its own cost is part of this figure.
        if (freshThumbnails)
            screens.renderer->Reset();
        // List wraps the text of all 50 stories before it draws page 0, so the time grows with the
        // list and not just with the rows shown.
        auto drawn = screens.renderer->List(stories, 0, kNow - 5min, {kNow, 0s}, "", false, kRotate, kUpdates);
        benchmark::DoNotOptimize(drawn.first.rgba.data());
    }
}
BENCHMARK_CAPTURE(BM_FrontPage, 1620x2160_five_new_thumbnails, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrontPage, 1620x2160_thumbnails_cached, false)->Unit(benchmark::kMillisecond);

void BM_ArticleLayout(benchmark::State &state)
{
    Screens screens;
    const auto blocks = fixtures::longArticle();
    for (auto _ : state) {
        Doc doc = screens.renderer->NewDoc("Harbour council approves the long-debated waterfront plan",
                                           "Coastal Times", "Coastal Times  ·  3h ago", blocks, "Also reported by X.");
        benchmark::DoNotOptimize(doc.Pages());
    }
}
BENCHMARK(BM_ArticleLayout)->Name("BM_ArticleLayout/1620x2160")->Unit(benchmark::kMillisecond);

void BM_ArticlePage(benchmark::State &state)
{
    Screens screens;
    // Laid out once, before the loop, so that only the drawing of page 0 is timed.
    const Doc doc = screens.renderer->NewDoc("Harbour council approves the long-debated waterfront plan",
                                             "Coastal Times", "Coastal Times  ·  3h ago", fixtures::longArticle(),
                                             "Also reported by X.");
    for (auto _ : state) {
        Image page = screens.renderer->Article(doc, 0, "SAVE PDF", false, "");
        benchmark::DoNotOptimize(page.rgba.data());
    }
}
BENCHMARK(BM_ArticlePage)->Name("BM_ArticlePage/1620x2160_with_picture")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
