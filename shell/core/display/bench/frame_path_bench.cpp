// What the display client spends on the pixels of a frame at both panel
// sizes: comparing a new picture with the last one (a new page, an unchanged
// page, a small change) and converting to RGB565 (a whole frame, an ink-sized
// rectangle), each beside a plain memcpy of the same bytes in this binary so
// that the figures compare across machines. tools/bench.sh prints the ratios.
//
// A pass over a whole frame starts, as in the client, with none of its bytes
// in the caches: the last frame was compared and the framebuffer written a
// frame ago, with other work since. Left warm, the figures would measure how
// much of two or three frames a shared cache happens to keep between passes
// rather than the work; the memcpy baselines of whole frames start cold too.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstring>
#include <string>
#include <vector>

#include "shell/core/display/frame_diff.h"
#include "shell/core/display/panel_colour_tables.h"

namespace {

const QSize panels[] = {{1620, 2160}, {954, 1696}};

std::string sizeName(QSize panel)
{
    return std::to_string(panel.width()) + "x" + std::to_string(panel.height());
}

// A page of text lines in ink of one colour.
QImage page(QSize panel, const QColor &ink)
{
    QImage image(panel, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 100; y < panel.height() - 100; y += 60)
        painter.fillRect(QRect(80, y, panel.width() - 160, 30), ink);
    return image;
}

// Whether the passes of the running figure start with cold caches.
bool coldPasses = false;

// Writing a buffer twice the size of the largest caches evicts the frames,
// with the clock stopped.
void startPass(benchmark::State &state)
{
    if (!coldPasses)
        return;
    static std::vector<char> other(std::size_t(64) << 20);
    static char value = 0;
    state.PauseTiming();
    std::memset(other.data(), ++value, other.size());
    benchmark::ClobberMemory();
    state.ResumeTiming();
}

struct Pictures {
    QImage before;
    QImage after;
};

Pictures newPage(QSize panel)
{
    return {page(panel, Qt::black), page(panel, QColor(90, 90, 90))};
}

Pictures unchangedPage(QSize panel)
{
    const QImage before = page(panel, Qt::black);
    return {before, before.copy()};
}

// A 14 x 19 change in the middle of the page, a typed letter or a cursor.
Pictures smallChange(QSize panel)
{
    Pictures pictures = unchangedPage(panel);
    QPainter(&pictures.after).fillRect(QRect(panel.width() / 2, panel.height() / 2 + 5, 14, 19), Qt::darkGray);
    return pictures;
}

void memcpyFrame(benchmark::State &state, QSize panel)
{
    const QImage source = page(panel, Qt::black);
    QImage target(panel, QImage::Format_RGB32);
    for (auto _ : state) {
        startPass(state);
        std::memcpy(target.bits(), source.constBits(), std::size_t(source.sizeInBytes()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * source.sizeInBytes());
}

void memcpyRect(benchmark::State &state, QSize panel)
{
    const QImage source = page(panel, Qt::black);
    std::vector<QRgb> target(32 * 32);
    for (auto _ : state) {
        for (int y = 0; y < 32; ++y)
            std::memcpy(&target[std::size_t(y) * 32], source.constScanLine(100 + y) + 200 * sizeof(QRgb),
                        32 * sizeof(QRgb));
        benchmark::ClobberMemory();
    }
}

void compare(benchmark::State &state, QSize panel, Pictures (*make)(QSize))
{
    const Pictures pictures = make(panel);
    const auto table = panelcolour::buildPanelTable(false);
    for (auto _ : state) {
        startPass(state);
        benchmark::DoNotOptimize(diffFrames(pictures.before, pictures.before.rect(), pictures.after, table));
    }
}

void writeRect(benchmark::State &state, QSize panel, QRect rect)
{
    const QImage picture = page(panel, QColor(90, 90, 90));
    const auto table = panelcolour::buildPanelTable(false);
    std::vector<std::uint16_t> framebuffer(std::size_t(panel.width()) * panel.height());
    std::uint16_t *target = framebuffer.data() + std::size_t(rect.top()) * panel.width() + rect.left();
    for (auto _ : state) {
        startPass(state);
        panelcolour::writePanelPixels(picture, rect, table, target, panel.width());
        benchmark::ClobberMemory();
    }
}

// The whole work of a page turn once the picture is taken, as the display
// client does it: the change written while it is compared, then the rest
// of its bounds.
void compareAndWriteNewPage(benchmark::State &state, QSize panel)
{
    const Pictures pictures = newPage(panel);
    const auto table = panelcolour::buildPanelTable(false);
    std::vector<std::uint16_t> framebuffer(std::size_t(panel.width()) * panel.height());
    PanelOutput output{&table, framebuffer.data(), panel.width(), {}, {}};
    for (auto _ : state) {
        startPass(state);
        const FrameDiff diff = diffFrames(pictures.before, pictures.before.rect(), pictures.after, table, output);
        writeRemainder(pictures.after, diff.bounds(), output);
        benchmark::ClobberMemory();
    }
}

void colourTest(benchmark::State &state, QSize panel)
{
    const QImage image = page(panel, Qt::black);
    for (auto _ : state) {
        startPass(state);
        benchmark::DoNotOptimize(panelcolour::isColourful(image, image.rect()));
    }
}

enum class Passes { Warm, Cold };

// Each figure names the baseline it is measured against. Cold passes take a
// fixed count, as the eviction between them costs far more than they do.
template <typename Function, typename... Args>
void figure(const std::string &name, QSize panel, const char *baseline, Passes passes, Function function,
            Args... args)
{
    auto *registered = benchmark::RegisterBenchmark(
        (name + "/" + sizeName(panel)).c_str(), [=](benchmark::State &state) {
            coldPasses = passes == Passes::Cold;
            function(state, panel, args...);
            if (baseline)
                state.SetLabel(std::string("baseline=") + baseline + "/" + sizeName(panel));
        });
    registered->Unit(benchmark::kMicrosecond);
    if (passes == Passes::Cold)
        registered->Iterations(40);
}

}  // namespace

int main(int argc, char **argv)
{
    for (const QSize panel : panels) {
        const auto cold = Passes::Cold, warm = Passes::Warm;
        figure("memcpy_frame32", panel, nullptr, cold, memcpyFrame);
        figure("memcpy_rect32x32", panel, nullptr, warm, memcpyRect);
        figure("compare_new_page", panel, "memcpy_frame32", cold, compare, newPage);
        figure("compare_unchanged_page", panel, "memcpy_frame32", cold, compare, unchangedPage);
        figure("compare_change14x19", panel, "memcpy_frame32", cold, compare, smallChange);
        figure("rgb565_frame", panel, "memcpy_frame32", cold, writeRect, QRect(QPoint(0, 0), panel));
        figure("rgb565_rect32x32", panel, "memcpy_rect32x32", warm, writeRect, QRect(200, 100, 32, 32));
        figure("compare_and_rgb565_new_page", panel, "memcpy_frame32", cold, compareAndWriteNewPage);
        figure("colour_test_frame", panel, "memcpy_frame32", cold, colourTest);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
