// How long the print pipeline takes over a page: one A4 reading page
// encoded as PWG raster at 300 and 600 dpi, grey and colour, and a 10-page
// PDF prepared whole (rendered by the engine and written as one raster
// document at 300 dpi, grey). The engine is the one VESK_PDFIUM names.
//
//   VESK_PDFIUM=build/<tag>/lib/libpdfium.so build/<tag>/bench/printer_bench
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

#include <atomic>
#include <vector>

#include "shell/documents/pdf_document.h"
#include "shell/documents/pdf_engine.h"
#include "shell/documents/testing/sample_pdf/sample_pdf.h"
#include "shell/tools/printer_pages.h"
#include "shell/tools/printer_plan.h"
#include "shell/tools/printer_preparation.h"
#include "shell/tools/pwg_raster.h"

namespace {

const QString a4 = QStringLiteral("iso_a4_210x297mm");

// Shared by both benchmarks and created on first use; the static object removes the folder when
// the program ends.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The reading page rendered for an A4 sheet at dpi; null without the engine.
const QImage &readingPage(int dpi)
{
    // Kept per resolution, so rendering is paid for once and repeated runs of a benchmark reuse
    // the image.
    static QMap<int, QImage> pages;
    if (!pages.contains(dpi)) {
        const QString path = scratch().path() + QStringLiteral("/reading.pdf");
        samplepdf::writeReadingPage(path);
        const QSize size = printplan::pixelSize(printplan::mediaSizeInches(a4), dpi);
        QImage page;
        // The callback keeps the image it is handed. If it is never called, the page stays null,
        // and that null is stored as well, so a missing engine is not tried again for the same
        // dpi.
        PdfDocument::renderPages(path, 0, 0, size, [&](const QImage &image) {
            page = image;
            return true;
        });
        pages.insert(dpi, page);
    }
    return pages[dpi];
}

void encodeA4Page(benchmark::State &state)
{
    const int dpi = int(state.range(0));
    const bool colour = state.range(1) != 0;
    // Fetched ahead of the timing loop, so the figures cover encoding without rendering.
    const QImage &page = readingPage(dpi);
    if (page.isNull()) {
        state.SkipWithError("no PDF engine (set VESK_PDFIUM)");
        return;
    }
    const QSizeF inches = printplan::mediaSizeInches(a4);
    qint64 bytes = 0;
    for (auto _ : state) {
        // A new buffer each round keeps the output from growing across rounds, so the size taken
        // below is that of one encoded page. Opening it and constructing the writer are part of
        // the measured time.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        pwg::PwgPageWriter writer(buffer, dpi, 1, colour, a4, {}, {}, inches.width(), inches.height());
        writer.writePwgRaster(page);
        bytes = buffer.size();
        // Makes the result count as used, so the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize(buffer.data().constData());
    }
    state.SetLabel(std::to_string(page.width()) + "x" + std::to_string(page.height()) + (colour ? " colour " : " grey ") +
                   std::to_string(bytes) + " bytes");
}
BENCHMARK(encodeA4Page)->ArgNames({"dpi", "colour"})->Args({300, 0})->Args({300, 1})->Args({600, 0})->Args({600, 1})
    ->Unit(benchmark::kMillisecond);

void prepareTenPagePdf(benchmark::State &state)
{
    // Checked before the sample is written, so a run without the engine is reported as skipped and
    // not timed as a fast failure.
    if (!pdfiumApi().ok) {
        state.SkipWithError("no PDF engine (set VESK_PDFIUM)");
        return;
    }
    const QString folder = scratch().path() + QStringLiteral("/print");
    const QString pdf = scratch().path() + QStringLiteral("/ten.pdf");
    std::vector<samplepdf::Page> pages;
    // Hue steps of 36 degrees run from 0 to 324, so no two pages share a colour; 595 x 842 points
    // is A4.
    for (int i = 0; i < 10; ++i)
        pages.push_back({QSizeF(595, 842), QColor::fromHsv(i * 36, 200, 230), QStringLiteral("Page %1").arg(i + 1)});
    samplepdf::write(pdf, pages);
    // Creates the job folder ahead of the task, whose raster path lies inside it.
    QDir().mkpath(folder + QStringLiteral("/job"));

    PreparationTask task;
    task.rasterPath = folder + QStringLiteral("/job/doc.pwg");
    task.dataFolder = folder;
    task.media = a4;
    const QSizeF inches = printplan::mediaSizeInches(a4);
    task.widthInches = inches.width();
    task.heightInches = inches.height();
    task.from = 1;
    task.to = 10;
    task.pdfPath = pdf;
    // Computed from the task's own resolution, which keeps the pixel size in step with it; the
    // label's 300 dpi is fixed text and has to be changed by hand.
    task.pixels = printplan::pixelSize(inches, task.resolution);
    PdfPrinterPages source;
    // Stays false throughout, so each round prepares all ten pages.
    const std::atomic<bool> stop{false};
    // The page source is built once outside the loop, and every round uses the same raster path.
    for (auto _ : state) {
        const PreparationResult result = preparePages(task, source, stop);
        // A failed round ends the benchmark with its message, so a broken run does not pass as a
        // timing.
        if (!result.error.isEmpty()) {
            state.SkipWithError(result.error.toStdString().c_str());
            return;
        }
    }
    // Read after the loop, so this is the file size left by the last round.
    state.SetLabel("A4 300 dpi grey, " + std::to_string(QFile(task.rasterPath).size()) + " bytes");
}
BENCHMARK(prepareTenPagePdf)->Unit(benchmark::kMillisecond);

}  // namespace
