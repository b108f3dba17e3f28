// What the page engine costs on a full Paper Pro page (1620 x 2160): one
// stroke op drawn onto a layer (what committing a stroke costs), a full page
// of handwriting replayed (what opening a page without caches costs), and a
// whole page rendered with its paper (thumbnails, exports).
#include <benchmark/benchmark.h>


#include <cmath>

#include "shell/notebooks/page_render.h"
#include "shell/notebooks/testing/page_builders.h"

namespace {

using namespace notebook;
using namespace notebook::fixtures;

constexpr QSize kPage(1620, 2160);
const char *const kBrushes[] = {"ink", "pencil", "brush", "marker", "highlighter", "shade", "calligraphy", "eraser"};

// A handwritten word: 40 samples over 100 pixels, wavy, pressure rising and
// falling.
PageOp word(const char *brush, double x, double y)
{
    QList<InkPoint> points;
    for (int i = 0; i < 40; ++i) {
        const double t = i / 39.0;
        points.append(filePoint(x + 100 * t, y + 18 * std::sin(t * 12), 0.3 + 0.6 * std::sin(t * M_PI)));
    }
    return strokeOp(brush, 4, points);
}

// 30 lines of 12 words: 360 strokes, a densely written page.
NotebookPage writtenPage(const char *brush)
{
    NotebookPage page = blankPage(kPage, "lines");
    for (int line = 0; line < 30; ++line)
        for (int w = 0; w < 12; ++w)
            page.layers[0].ops.append(word(brush, 80 + w * 125, 150 + line * 65));
    page.layers[0].ops.last().n = 360;
    return page;
}

void strokeOpOnFullPage(benchmark::State &state)
{
    const char *brush = kBrushes[state.range(0)];
    state.SetLabel(brush);
    const PageOp op = word(brush, 700, 1000);
    QImage layer = blankLayerImage(kPage);
    for (auto _ : state)
        drawOp(layer, op);
}
BENCHMARK(strokeOpOnFullPage)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void rebuildFullPage(benchmark::State &state)
{
    const char *brush = kBrushes[state.range(0)];
    state.SetLabel(brush);
    NotebookPage page = writtenPage(brush);
    for (auto _ : state)
        rebuildLayer(page, 0);
    state.counters["strokes"] = double(page.layers[0].ops.size());
}
BENCHMARK(rebuildFullPage)->Arg(0)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

void renderFullPage(benchmark::State &state)
{
    NotebookPage page = writtenPage("ink");
    rebuildLayer(page, 0);
    const QSize size = state.range(0) ? QSize(300, 400) : QSize(-1, -1);
    for (auto _ : state)
        benchmark::DoNotOptimize(renderPage(page, true, size));
}
BENCHMARK(renderFullPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
