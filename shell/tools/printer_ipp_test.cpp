// The printer object end to end: a PDF rendered by our engine stand-in,
// the real printing program, and ippeveprinter on loopback inside the
// sandbox, whose raster jobs go through our strict PWG raster reader.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/documents/testing/sample_pdf/sample_pdf.h"
#include "shell/tools/printer.h"
#include "testing/ipp_printer.h"
#include "testing/qt_test_support.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

using namespace vesk::testing;

namespace {

// Initialised with the program's globals, so the check runs before main and thus before any test.
[[maybe_unused]] const bool sandboxed = requireSandbox();
// GoogleTest takes environments only before the tests start, which a global's initialiser ensures.
// It also owns and deletes the object.
[[maybe_unused]] auto *const buses = ::testing::AddGlobalTestEnvironment(privateBusesEnvironment());

namespace fs = std::filesystem;

// Covers a whole print, from preparing the pages to the printer's last answer, so it is far longer
// than the 30 s allowed for the details.
constexpr int jobLimitMs = 150000;

// One distinct colour per page, so swapped, repeated or missing pages show up in the colour
// checks.
const QColor pageColours[] = {Qt::red, Qt::green, Qt::blue};

std::string json(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact).toStdString();
}

// A colour as grey pages carry it: through Qt's conversion, as the shell's.
QColor greyOf(const QColor &colour)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(colour);
    return pixel.convertToFormat(QImage::Format_Grayscale8).pixelColor(0, 0);
}

// The documents ippeveprinter kept, with the given name ending.
std::vector<fs::path> spooled(const fs::path &spool, const std::string &ending)
{
    std::vector<fs::path> found;
    for (const auto &entry : fs::recursive_directory_iterator(spool))
        if (entry.is_regular_file() && entry.path().string().ends_with(ending))
            found.push_back(entry.path());
    // Directory iteration has no fixed order. The JPEG test matches documents to pages by index
    // and so relies on the sorted paths following the order of the jobs.
    std::sort(found.begin(), found.end());
    return found;
}

// Gives each test a three-page PDF in a temporary folder and a helper that prints it through a
// given printer. The helper leaves the printer's details in info_ and the final message in text_
// for the test to look at.
class PrinterIpp : public ::testing::Test {
protected:
    PrinterIpp()
    {
        pdf_ = QString::fromStdString(dir_.file("three.pdf"));
        std::vector<samplepdf::Page> pages;
        for (const QColor &colour : pageColours)
            pages.push_back({QSizeF(595, 842), colour, QStringLiteral("page")});
        samplepdf::write(pdf_, pages);
        // The reader as the printer's print command, writing PNGs for review.
        writeFile(dir_.file("check.sh"), "#!/bin/sh\nexec " + builtProgram("pwg-check") + " " + pngs().toStdString() +
                                              " \"$1\"\n");
        makeExecutable(dir_.file("check.sh"));
    }

    // Kept after the run, for review: the pages as the printer read them.
    static QString pngs() { return qEnvironmentVariable("VESK_TEST_SCRATCH") + QStringLiteral("/printed-pages"); }

    // Details through the real program, then a print of the whole PDF.
    void printThrough(IppPrinter &ipp, const QVariantMap &extra = {})
    {
        ASSERT_TRUE(ipp.ready());
        Printer printer(QString::fromStdString(builtProgram("vesk-print")), QString::fromStdString(dir_.file("print")));
        QVariantMap info;
        QString failure;
        QObject::connect(&printer, &Printer::infoReady, [&](const QVariantMap &m) { info = m; });
        QObject::connect(&printer, &Printer::infoFailed, [&](const QString &e) { failure = e; });
        printer.info(QString::fromStdString(ipp.uri()));
        // Either signal ends the wait, so a refused request shows its message at once and not as a
        // timeout.
        ASSERT_TRUE(waitUntil([&] { return !info.isEmpty() || !failure.isEmpty(); }, 30000));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        info_ = info;

        QVariantMap opts = {{"info", info},         {"path", pdf_},    {"uri", QString::fromStdString(ipp.uri())},
                            {"media", "iso_a4_210x297mm"}, {"color", true}, {"name", "three pages"}};
        // insert() replaces a key that is already there, so a test can override the defaults above
        // as well as add a page range.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            opts.insert(it.key(), it.value());
        bool done = false, ok = false;
        QObject::connect(&printer, &Printer::finished, [&](bool success, const QString &text) {
            done = true;
            ok = success;
            text_ = text.toStdString();
        });
        printer.print(opts);
        ASSERT_TRUE(waitUntil([&] { return done; }, jobLimitMs)) << json(info);
        EXPECT_TRUE(ok) << text_ << " " << json(info);
        EXPECT_EQ(text_, "Printed");
    }

    TempDir dir_;
    QString pdf_;
    QVariantMap info_;
    std::string text_;
};

TEST_F(PrinterIpp, RasterPagesPassTheStrictReader)
{
    // This folder outlives the run, so pages from an earlier one could otherwise satisfy the
    // checks below.
    QDir(pngs()).removeRecursively();
    QDir().mkpath(pngs());
    IppPrinter ipp(dir_.file("check.sh"), "image/pwg-raster");
    printThrough(ipp);
    // Whether colour or grey is expected follows from what the printer said it takes, as the shell
    // chooses by the same list.
    const bool colour = info_.value("pwgTypes").toStringList().contains("srgb_8");
    const int dpi = 300;
    ASSERT_TRUE(info_.value("pwgResolutions").toList().contains(dpi)) << json(info_);

    const std::string grade = colour ? "colour" : "grey";
    // A4 is 210 by 297 mm: 210 / 25.4 * 300 gives 2480 pixels and 297 / 25.4 * 300 gives 3508. In
    // points, at 72 to the inch, that is 595 by 842.
    EXPECT_EQ(readFile(pngs().toStdString() + "/pages.txt"),
              "1 2480x3508 300dpi 595x842pt " + grade + " iso_a4_210x297mm\n"
              "2 2480x3508 300dpi 595x842pt " + grade + " iso_a4_210x297mm\n"
              "3 2480x3508 300dpi 595x842pt " + grade + " iso_a4_210x297mm\n");
    for (int i = 0; i < 3; ++i) {
        QImage page(pngs() + QStringLiteral("/page-%1.png").arg(i + 1));
        ASSERT_FALSE(page.isNull());
        // The middle lies inside the coloured area, and the tolerance of 24 leaves room for small
        // conversion differences. The corner pixel further down must be exactly white.
        const QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
        const QColor expected = colour ? pageColours[i] : greyOf(pageColours[i]);
        EXPECT_NEAR(middle.red(), expected.red(), 24) << "page " << i + 1;
        EXPECT_NEAR(middle.green(), expected.green(), 24) << "page " << i + 1;
        EXPECT_NEAR(middle.blue(), expected.blue(), 24) << "page " << i + 1;
        EXPECT_EQ(page.pixelColor(5, 5), QColor(Qt::white)) << "page " << i + 1;
    }

    // The same printer refuses a document the reader finds fault with, so
    // the pages above were read, not waved through.
    const QByteArray good = QByteArray::fromStdString(readFile(dir_.file("print/job/doc.pwg")));
    // The next change writes to index 1801, so the document has to reach that far.
    ASSERT_GT(good.size(), 1802);
    QByteArray runOf128 = good;
    runOf128[1801] = char(128);
    // Three ways to spoil a good document: one byte too many, one altered byte inside, and one
    // byte missing at the end.
    for (const QByteArray &bad : {good + QByteArray(1, '\0'), runOf128, good.left(good.size() - 1)}) {
        writeFile(dir_.file("bad.pwg"), bad.toStdString());
        // Sent straight to the printing program, without the Printer object, so the test sees its
        // exit code and raw output.
        const std::string request = R"({"uri":")" + ipp.uri() + R"(","file":")" + dir_.file("bad.pwg") +
                                    R"(","format":"image/pwg-raster"})";
        const ProcessResult result = runProcess({builtProgram("vesk-print"), "print"}, {.input = request});
        EXPECT_EQ(result.exitCode, 1) << result.out;
        // The error has to be the last line. This is the same kind of line that Printer keeps in
        // jobOutput and reports when the job ends.
        EXPECT_TRUE(result.out.ends_with("{\"error\":\"The printer couldn't finish the job.\"}\n")) << result.out;
    }
}

// The printer takes PDF, so no page may be redrawn: the document it kept must equal the source
// byte for byte.
TEST_F(PrinterIpp, PdfPrintersGetTheFileAsItIs)
{
    IppPrinter ipp("/bin/true", "application/pdf");
    printThrough(ipp);
    const auto documents = spooled(ipp.spool(), ".pdf");
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(readFile(documents[0].string()), readFile(pdf_.toStdString()));
}

TEST_F(PrinterIpp, JpegPrintersGetOneJobPerPage)
{
    // /bin/true accepts any document, so this test judges the JPEG files itself after the print.
    IppPrinter ipp("/bin/true", "image/jpeg");
    printThrough(ipp, {{"from", 2}, {"to", 3}});
    const auto documents = spooled(ipp.spool(), ".jpg");
    ASSERT_EQ(documents.size(), 2u);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        QImage page(QString::fromStdString(documents[i].string()), "JPEG");
        ASSERT_FALSE(page.isNull());
        // A4 at 200 dpi: 210 / 25.4 * 200 rounds to 1654 and 297 / 25.4 * 200 to 2339.
        EXPECT_EQ(page.size(), QSize(1654, 2339));
        const QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
        // Printing began at page 2, so the first document (i = 0) must show the second colour,
        // green, and the next one blue.
        EXPECT_NEAR(middle.red(), pageColours[i + 1].red(), 24);
        EXPECT_NEAR(middle.green(), pageColours[i + 1].green(), 24);
        EXPECT_NEAR(middle.blue(), pageColours[i + 1].blue(), 24);
    }
}

}  // namespace
