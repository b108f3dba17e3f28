// What the display client spends per frame on a full Paper Pro panel:
// comparing a new picture with the last one (unchanged, a line of typing,
// a whole new page) and testing a changed area for colour.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "shell/core/display/frame_diff.h"
#include "shell/core/display/panel_colour_tables.h"

namespace {

constexpr QSize kPanel(1620, 2160);

QImage page(const QColor &ink)
{
    QImage image(kPanel, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 100; y < kPanel.height() - 100; y += 60)
        painter.fillRect(QRect(80, y, kPanel.width() - 160, 30), ink);
    return image;
}

void compare(benchmark::State &state, const QImage &before, const QImage &after)
{
    const auto table = panelcolour::buildPanelTable(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(diffFrames(before, before.rect(), after, table));
}

void unchangedFrame(benchmark::State &state)
{
    const QImage before = page(Qt::black);
    compare(state, before, before.copy());
}
BENCHMARK(unchangedFrame)->Unit(benchmark::kMillisecond);

void typedLine(benchmark::State &state)
{
    const QImage before = page(Qt::black);
    QImage after = before.copy();
    QPainter(&after).fillRect(QRect(200, 1000, 600, 40), Qt::white);
    compare(state, before, after);
}
BENCHMARK(typedLine)->Unit(benchmark::kMillisecond);

void newPage(benchmark::State &state)
{
    compare(state, page(Qt::black), page(QColor(90, 90, 90)));
}
BENCHMARK(newPage)->Unit(benchmark::kMillisecond);

void colourTestOfAGreyPanel(benchmark::State &state)
{
    const QImage image = page(Qt::black);
    for (auto _ : state)
        benchmark::DoNotOptimize(panelcolour::isColourful(image, image.rect()));
}
BENCHMARK(colourTestOfAGreyPanel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
