// How long one page takes to render at the larger panel's size (fitted into
// 1620 x 2160) through the engine binding, beside mupdf's `mutool draw` of
// the same page: as a whole program run, and as the page time mutool itself
// reports. The engine is the one VESK_PDFIUM names (the stand-in here).
//
//   VESK_PDFIUM=build/<tag>/lib/libpdfium.so build/<tag>/bench/pdf_render_bench
#include <benchmark/benchmark.h>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include "shell/documents/testing/sample_pdf/sample_pdf.h"
#include "shell/documents/pdf_engine.h"

namespace {

// Shared by the binding and by mutool's arguments, so both fit the page into the same box and
// their times stay comparable.
constexpr int panelWidth = 1620;
constexpr int panelHeight = 2160;

// The statics are set up in order on the first call: folder, path, then the file itself. Later
// calls only return the path, and the folder is removed with the file when the program ends.
const QString &samplePage()
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/reading.pdf");
    static const bool written = samplepdf::writeReadingPage(path);
    (void)written;
    return path;
}

// The document is opened once outside the loop, so an iteration measures loading the page, drawing
// it and closing it, together with taking the lock and allocating the image.
void renderThroughBinding(benchmark::State &state)
{
    const Pdfium &api = pdfiumApi();
    if (!api.ok) {
        state.SkipWithError("no PDF engine (set VESK_PDFIUM)");
        return;
    }
    FPDF_DOCUMENT document = api.FPDF_LoadDocument(samplePage().toLocal8Bit().constData(), nullptr);
    if (!document) {
        state.SkipWithError("the sample page did not open");
        return;
    }
    for (auto _ : state) {
        PdfEngineLock lock;
        FPDF_PAGE page = api.FPDF_LoadPage(document, 0);
        const double pw = api.FPDF_GetPageWidthF(page), ph = api.FPDF_GetPageHeightF(page);
        // The smaller ratio keeps the whole page inside the panel. A page of 595 x 842 points
        // would get min(2.72, 2.57), so its height sets the scale and it comes out 1526 pixels
        // wide.
        const double scale = std::min(panelWidth / pw, panelHeight / ph);
        QImage image(int(std::floor(pw * scale)), int(std::floor(ph * scale)), QImage::Format_RGB32);
        // The bitmap draws straight into the image's memory, so the image has to outlive it and
        // the row length must be the image's own.
        FPDF_BITMAP bitmap = api.FPDFBitmap_CreateEx(image.width(), image.height(), PdfBitmapBGRx, image.bits(),
                                                     int(image.bytesPerLine()));
        // A new QImage has undefined content and a page need not paint its background, so white
        // goes in first.
        api.FPDFBitmap_FillRect(bitmap, 0, 0, image.width(), image.height(), 0xFFFFFFFF);
        api.FPDF_RenderPageBitmap(bitmap, page, 0, 0, image.width(), image.height(), 0, PdfRenderAnnotations);
        api.FPDFBitmap_Destroy(bitmap);
        api.FPDF_ClosePage(page);
        benchmark::DoNotOptimize(image.constBits());
    }
    api.FPDF_CloseDocument(document);
}
BENCHMARK(renderThroughBinding)->Unit(benchmark::kMillisecond);

// mutool renders the page at the same fitted size and keeps no output.
QString runMutool(bool timings)
{
    QStringList arguments = {QStringLiteral("draw"), QStringLiteral("-q")};
    if (timings)
        arguments << QStringLiteral("-s") << QStringLiteral("t");
    arguments << QStringLiteral("-w") << QString::number(panelWidth) << QStringLiteral("-h")
              << QString::number(panelHeight) << samplePage() << QStringLiteral("1");
    QProcess mutool;
    // With both channels merged, the timing line is found whichever one mutool prints it to.
    mutool.setProcessChannelMode(QProcess::MergedChannels);
    mutool.start(QStringLiteral("mutool"), arguments);
    // waitForFinished also returns false when the program couldn't be started, so one test covers
    // a missing, a hanging and a failing mutool.
    if (!mutool.waitForFinished(60000) || mutool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(mutool.readAll());
}

void mutoolDrawProgram(benchmark::State &state)
{
    if (runMutool(false).isNull()) {
        state.SkipWithError("mutool is not installed (mupdf-tools)");
        return;
    }
    // Each iteration starts a new process, so start-up and opening the file count along with the
    // drawing.
    for (auto _ : state)
        benchmark::DoNotOptimize(runMutool(false));
}
BENCHMARK(mutoolDrawProgram)->Unit(benchmark::kMillisecond);

void mutoolDrawPageTime(benchmark::State &state)
{
    // The multiline option lets "^" match at any line's start, so the page line needn't be the
    // first one printed.
    static const QRegularExpression pageTime(QStringLiteral("^page .* (\\d+)ms"),
                                             QRegularExpression::MultilineOption);
    for (auto _ : state) {
        const QRegularExpressionMatch match = pageTime.match(runMutool(true));
        if (!match.hasMatch()) {
            state.SkipWithError("mutool reported no page time");
            return;
        }
        // The benchmark library expects seconds: a reported 37ms is passed on as 0.037.
        state.SetIterationTime(match.captured(1).toDouble() / 1000.0);
    }
}
// Manual time makes the value set in the loop count in place of the measured run of the whole
// program.
BENCHMARK(mutoolDrawPageTime)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
