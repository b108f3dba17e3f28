// The printer object against a scripted printing program
// (testing/fakes/fake_print) and synthetic pages.
#include "shell/tools/printer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/tools/printer_pages.h"
#include "testing/pwg_reader/pwg_reader.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

using namespace vesk::testing;

namespace {

// Compact JSON with sorted keys, so a map can be compared as one plain string in the event list.
std::string json(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact).toStdString();
}

// Pages of known colours: page p (from 0) is grey level 10 * (p + 1), with
// a black mark in its top-left corner. Counts come from the file's name.
class SyntheticPages : public PrinterPages {
public:
    int pages = 5;
    // Atomic because pages are rendered on the preparation thread while the test reads the count
    // on its own.
    std::atomic<int> rendered{0};
    // Slept before each page, to hold a job in preparation long enough for a test to act on it.
    std::chrono::milliseconds perPage{0};
    // Makes a render report success without handing over a page.
    bool handNothing = false;

    struct Call {
        int from, to;
        QSize size;
    };
    // Returns a copy made under the lock, as the render may be adding calls from another thread.
    std::vector<Call> calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    int countPages(const QString &path) override { return path.endsWith(QLatin1String(".pdf")) ? pages : 0; }
    // Records the request, then hands over pages until the sink refuses one. It returns "" either
    // way, so a refused page has to be noticed by the code that refused it.
    QString renderPages(const QString &, int from, int to, QSize size, const PageSink &onPage) override
    {
        {
            // The lock covers only this block, so calls() doesn't have to wait for a slow render.
            std::lock_guard lock(mutex_);
            calls_.push_back({from, to, size});
        }
        if (handNothing)
            return QString();
        for (int p = from; p <= to; ++p) {
            std::this_thread::sleep_for(perPage);
            // Counted before the hand-over, so a page the sink then refuses is counted too.
            ++rendered;
            if (!onPage(page(p, size)))
                break;
        }
        return QString();
    }

    // The background tells which page an image shows: p = 1 gives grey 20, p = 2 gives 30. The
    // single marked corner tells which way up it is.
    static QImage page(int p, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(qRgb(10 * (p + 1), 10 * (p + 1), 10 * (p + 1)));
        // The mark is red, so it also shows whether colour survived. In grey it comes out near 68,
        // well apart from the backgrounds of the first few pages.
        image.setPixel(0, 0, qRgb(200, 0, 0));
        return image;
    }

private:
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// Holds a printer wired to a scripted program and synthetic pages, and records its signals as
// strings in the order they arrive. A test sets up the script with makePrinter(), calls the
// printer, waits, then compares the events and the files the runs left behind.
class PrinterTest : public ::testing::Test {
protected:
    PrinterTest()
        : runs_("FAKE_PRINT_DIR", dir_.file("runs")), script_("FAKE_PRINT_SCRIPT", dir_.file("script.json"))
    {
        QDir().mkpath(QString::fromStdString(dir_.file("runs")));
        pages_ = std::make_shared<SyntheticPages>();
    }

    // Writes the scenario before the printer exists, so that the first run already finds it.
    // Calling it again replaces the printer but leaves events_ and the run files alone, so loops
    // over cases clear what they need to.
    void makePrinter(const std::string &scenario = "{}", const QString &program = {})
    {
        writeFile(dir_.file("script.json"), scenario);
        printer_ = std::make_unique<Printer>(
            program.isEmpty() ? QString::fromStdString(sourcePath("testing/fakes/fake_print")) : program,
            dataFolder(), pages_);
        Printer *p = printer_.get();
        auto add = [this](std::string event) { events_.push_back(std::move(event)); };
        // The signal carries no value, so the state is read as it fires. "busy" and "idle"
        // therefore show what a listener would see at that moment.
        QObject::connect(p, &Printer::busyChanged, [add, p] { add(p->busy() ? "busy" : "idle"); });
        QObject::connect(p, &Printer::searchingChanged, [add, p] { add(p->searching() ? "searching" : "searched"); });
        QObject::connect(p, &Printer::found, [add](const QVariantMap &m) { add("found " + json(m)); });
        QObject::connect(p, &Printer::infoReady, [add](const QVariantMap &m) { add("info " + json(m)); });
        QObject::connect(p, &Printer::infoFailed, [add](const QString &e) { add("infoFailed " + e.toStdString()); });
        QObject::connect(p, &Printer::progress, [add](const QString &t) { add("progress " + t.toStdString()); });
        QObject::connect(p, &Printer::finished, [add](bool ok, const QString &t) {
            add(std::string(ok ? "finished ok " : "finished failed ") + t.toStdString());
        });
    }

    QString dataFolder() const { return QString::fromStdString(dir_.file("data/print")); }
    // Runs are numbered from 1, and each leaves files by kind, such as "args", "stdin" and "doc".
    std::string run(int n, const char *what) const { return dir_.file("runs/run-" + std::to_string(n) + "." + what); }
    // Counts upwards until a number is missing, so it relies on the run numbers having no gaps.
    int runCount() const
    {
        int n = 0;
        while (fileExists(run(n + 1, "args")))
            ++n;
        return n;
    }
    QJsonObject request(int n) const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(readFile(run(n, "stdin")))).object();
    }

    // Also waits for the process objects, which are children of the printer and can outlast the
    // busy and searching flags.
    bool waitIdle()
    {
        return waitUntil([&] {
            return !printer_->busy() && !printer_->searching() && printer_->findChildren<QProcess *>().isEmpty();
        });
    }
    // Waits for a "finished" event and then for the process objects to go, so that late output
    // would already be in events_. A cancelled job has no such event, so those tests wait in
    // another way.
    bool waitFinished()
    {
        return waitUntil([&] {
            for (const std::string &e : events_)
                if (e.starts_with("finished"))
                    return printer_->findChildren<QProcess *>().isEmpty();
            return false;
        });
    }
    // Declared ahead of the environment settings because their initialisers ask it for paths.
    TempDir dir_;
    ScopedEnv runs_, script_;
    std::shared_ptr<SyntheticPages> pages_;
    std::unique_ptr<Printer> printer_;
    std::vector<std::string> events_;
};

// --- Addresses and saved printers --------------------------------------

TEST_F(PrinterTest, AddressForTypedText)
{
    makePrinter();
    // A bare host gets the ipp scheme, port 631 and the usual path, while a typed port is kept.
    // Text that already has a scheme stays as it is. An IPv6 address without brackets gets them,
    // since its colons would otherwise read as a port. Blank input gives an empty address.
    const std::pair<const char *, const char *> cases[] = {
        {"  192.168.1.20 ", "ipp://192.168.1.20:631/ipp/print"},
        {"192.168.1.20:8631", "ipp://192.168.1.20:8631/ipp/print"},
        {"ipps://192.168.1.20/ipp/print", "ipps://192.168.1.20/ipp/print"},
        {"printer.local", "ipp://printer.local:631/ipp/print"},
        {"   ", ""},
        {"", ""},
        {"fe80::1", "ipp://[fe80::1]:631/ipp/print"},
        {" 2001:db8::5 ", "ipp://[2001:db8::5]:631/ipp/print"},
        {"[fe80::1]", "ipp://[fe80::1]:631/ipp/print"},
        {"[fe80::1]:8000", "ipp://[fe80::1]:8000/ipp/print"},
    };
    for (const auto &[typed, address] : cases)
        EXPECT_EQ(printer_->addressFor(QString::fromLatin1(typed)).toStdString(), address) << typed;
}

// Even numbers are colour printers and odd ones are not, so a value that ends up in the wrong
// entry shows.
QVariantMap printerNamed(int i)
{
    return {{"uri", QStringLiteral("ipp://10.0.0.%1/ipp/print").arg(i)},
            {"name", QStringLiteral("Printer %1").arg(i)},
            {"color", i % 2 == 0}};
}

std::vector<std::string> uris(const QVariantList &list)
{
    std::vector<std::string> out;
    for (const QVariant &entry : list)
        out.push_back(entry.toMap().value("uri").toString().toStdString());
    return out;
}

TEST_F(PrinterTest, SavedPrintersKeepTheNewestEight)
{
    makePrinter();
    EXPECT_TRUE(printer_->saved().isEmpty());
    // One more than the limit of eight, so the first printer has to drop out.
    for (int i = 1; i <= 9; ++i)
        printer_->remember(printerNamed(i));
    std::vector<std::string> expected;
    // Newest first, from 9 down to 2.
    for (int i = 9; i >= 2; --i)
        expected.push_back("ipp://10.0.0." + std::to_string(i) + "/ipp/print");
    EXPECT_EQ(uris(printer_->saved()), expected);

    // Remembered again: to the front, with the new values and only the kept keys.
    QVariantMap again = printerNamed(5);
    again["name"] = "Office";
    again["model"] = "Laser 5";
    again["duplex"] = true;
    // "secure" and "state" are not among the kept keys, so the saved entry below must not have
    // them.
    again["secure"] = true;
    again["state"] = "idle";
    printer_->remember(again);
    const QVariantList list = printer_->saved();
    // Still eight: the new entry for number 5 replaced its old one and pushed nobody out.
    ASSERT_EQ(list.size(), 8);
    EXPECT_EQ(json(list.first().toMap()),
              R"({"color":false,"duplex":true,"model":"Laser 5","name":"Office","uri":"ipp://10.0.0.5/ipp/print"})");
    // Number 9 was at the front and has moved down one place.
    EXPECT_EQ(uris(list)[1], "ipp://10.0.0.9/ipp/print");

    // Addresses compare exactly, case included.
    printer_->forget("IPP://10.0.0.9/ipp/print");
    EXPECT_EQ(printer_->saved().size(), 8);
    printer_->forget("ipp://10.0.0.9/ipp/print");
    EXPECT_EQ(printer_->saved().size(), 7);

    // The file is checked as text as well, because its indented form and the missing temporary
    // file can't be seen through saved().
    const std::string file = readFile(dir_.file("data/print/printers.json"));
    EXPECT_TRUE(file.starts_with("[\n    {\n        \"color\"")) << file;
    EXPECT_FALSE(fileExists(dir_.file("data/print/printers.json.tmp")));
}

TEST_F(PrinterTest, SavedFilesThatAreNoListGiveNothing)
{
    makePrinter();
    // An empty file, an object, plain text and an array that is cut off. None of them parses as a
    // whole array, so each reads as no printers.
    for (const char *content : {"", "{\"uri\":\"x\"}", "not json", "[1, 2"}) {
        writeFile(dir_.file("data/print/printers.json"), content);
        EXPECT_TRUE(printer_->saved().isEmpty()) << content;
    }
    // Forgetting on a missing file leaves an empty list behind.
    QFile::remove(dataFolder() + "/printers.json");
    // The list is written back even though no entry matched, which is what creates the file here.
    printer_->forget("ipp://x/ipp/print");
    EXPECT_EQ(readFile(dir_.file("data/print/printers.json")), "[\n]\n");
}

TEST_F(PrinterTest, SavedListIsReplacedInOneStep)
{
    makePrinter();
    printer_->remember(printerNamed(1));
    // A folder in the way of the temporary file: the write fails and the
    // old list stays whole.
    QDir().mkpath(dataFolder() + "/printers.json.tmp/x");
    printer_->remember(printerNamed(2));
    // Judged by what can be read back: had the failed write touched the file, number 1 would be
    // missing or number 2 present.
    EXPECT_EQ(uris(printer_->saved()), std::vector<std::string>{"ipp://10.0.0.1/ipp/print"});
}

// --- Discovery and details ---------------------------------------------

TEST_F(PrinterTest, DiscoveryEmitsEachPrinterLine)
{
    // The scenario mixes good lines with ones that must give no event: an object without an
    // address, plain garbage, an error object and a last line that never gets its line end. One
    // good line arrives in pieces and has to be put together first.
    makePrinter(R"({"discover": [
        {"out": "{\"name\":\"A\",\"uri\":\"ipp://10.0.0.1:631/ipp/print\",\"secure\":false}\n"},
        {"out": "{\"name\":\"no address\"}\n"},
        {"split": "{\"name\":\"A\",\"uri\":\"ipps://10.0.0.1:631/ipp/print\",\"secure\":true}\n"},
        {"out": "garbage\n{\"error\":\"boom\"}\n"},
        {"out": "{\"uri\":\"ipp://10.0.0.2/ipp/print\"}"}
    ]})");
    printer_->discover();
    printer_->discover();  // ignored while the first runs
    EXPECT_TRUE(printer_->searching());
    ASSERT_TRUE(waitIdle());
    // The two addresses of printer A are both reported: the printer object doesn't merge them by
    // name.
    EXPECT_EQ(events_, (std::vector<std::string>{
                           "searching",
                           R"(found {"name":"A","secure":false,"uri":"ipp://10.0.0.1:631/ipp/print"})",
                           R"(found {"name":"A","secure":true,"uri":"ipps://10.0.0.1:631/ipp/print"})",
                           "searched",
                       }));
    // One run shows that the second discover() started nothing.
    EXPECT_EQ(runCount(), 1);
    EXPECT_EQ(readFile(run(1, "args")), "discover\n");
}

TEST_F(PrinterTest, DiscoveryWithoutTheProgramJustEnds)
{
    makePrinter("{}", QString::fromStdString(dir_.file("missing/vesk-print")));
    printer_->discover();
    ASSERT_TRUE(waitIdle());
    // A missing program shows only as a search that ends; no error event is expected.
    EXPECT_EQ(events_, (std::vector<std::string>{"searching", "searched"}));
}

TEST_F(PrinterTest, DetailsAnswers)
{
    // The first complete answer counts, and what follows it is ignored. An error line supplies the
    // failure text; with no answer, or an empty object, a general sentence stands in.
    struct Case {
        const char *what;
        const char *steps;
        std::string event;
    } cases[] = {
        {"details then a line that is no JSON", R"([{"out": "{\"name\":\"P\",\"ready\":true}\nnot json\n"}])",
         R"(info {"name":"P","ready":true})"},
        {"error line, exit 1", R"([{"out": "{\"error\":\"the printer refused (status 0x0400)\"}\n"}, {"exit": 1}])",
         "infoFailed the printer refused (status 0x0400)"},
        {"nothing at all", R"([{"exit": 1}])", "infoFailed The printer didn't answer."},
        {"an empty object", R"([{"out": "{}\n\n"}])", "infoFailed The printer didn't answer."},
    };
    for (const Case &c : cases) {
        events_.clear();
        makePrinter(std::string(R"({"info": )") + c.steps + "}");
        printer_->info("ipp://10.0.0.1/ipp/print");
        // Waits for the process to go as well as for the event, so a second event from the same
        // run would be caught by the comparison.
        ASSERT_TRUE(waitUntil([&] { return !events_.empty() && printer_->findChildren<QProcess *>().isEmpty(); }))
            << c.what;
        EXPECT_EQ(events_, std::vector<std::string>{c.event}) << c.what;
    }
    // The run files are not cleared between cases, so run 1 belongs to the first of them.
    EXPECT_EQ(readFile(run(1, "args")), "info\nipp://10.0.0.1/ipp/print\n");
}

TEST_F(PrinterTest, OnlyTheLatestDetailsRequestIsAnswered)
{
    // The first run answers late and the second at once, so the outdated answer would arrive last
    // and overwrite the newer one if it were let through.
    makePrinter(R"({"info#1": [{"sleep": 400}, {"out": "{\"name\":\"first\"}\n"}],
                    "info#2": [{"out": "{\"name\":\"second\"}\n"}]})");
    printer_->info("ipp://a/ipp/print");
    // Makes sure the first request has really started and holds run number 1 before the second one
    // is made.
    ASSERT_TRUE(waitForFile(run(1, "args"), std::chrono::seconds(20)));
    printer_->info("ipp://b/ipp/print");
    ASSERT_TRUE(waitUntil([&] { return !events_.empty(); }));
    // Leaves time for the slow first run to deliver its answer; without the wait the test would
    // pass before that could happen.
    settle(800);
    EXPECT_EQ(events_, std::vector<std::string>{R"(info {"name":"second"})"});
}

TEST_F(PrinterTest, DetailsWithoutTheProgram)
{
    const QString program = QString::fromStdString(dir_.file("missing/vesk-print"));
    makePrinter("{}", program);
    printer_->info("ipp://a/ipp/print");
    ASSERT_TRUE(waitUntil([&] { return !events_.empty(); }));
    // The text names the program's path, so it shows where the program was looked for.
    EXPECT_EQ(events_, std::vector<std::string>{"infoFailed Printing isn't installed (" + program.toStdString() + ")."});
}

// --- Choosing the way --------------------------------------------------

QVariantMap pdfPrinter(bool pageRanges)
{
    return {{"formats", QStringList{"application/pdf"}}, {"pageRanges", pageRanges}};
}

// A complete request for the default document. Values in extra overwrite the basic ones, so a test
// that passes an empty "media" takes away the A4 paper and lets the printer's default apply.
QVariantMap job(const QVariantMap &info, QVariantMap extra = {})
{
    QVariantMap opts = {{"info", info}, {"path", "/docs/notes.pdf"}, {"uri", "ipp://10.0.0.7/ipp/print"},
                        {"name", "notes"}, {"media", "iso_a4_210x297mm"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        opts.insert(it.key(), it.value());
    return opts;
}

TEST_F(PrinterTest, PdfPrintersGetTheFileItself)
{
    // The second row asks for 0 to 99, which clamps to the whole document. That is why a printer
    // without page ranges can still take it, with an empty "pages".
    struct Case {
        const char *what;
        QVariantMap opts;
        std::string pages;
    } cases[] = {
        {"whole document", job(pdfPrinter(true)), ""},
        {"whole document by numbers", job(pdfPrinter(false), {{"from", 0}, {"to", 99}}), ""},
        {"a range the printer can pick", job(pdfPrinter(true), {{"from", 3}, {"to", 4}}), "3-4"},
    };
    for (const Case &c : cases) {
        events_.clear();
        // Emptied for each case so that its run is number 1 again and the count below speaks for
        // that case alone.
        QDir(QString::fromStdString(dir_.file("runs"))).removeRecursively();
        QDir().mkpath(QString::fromStdString(dir_.file("runs")));
        makePrinter(R"({"print": [{"out": "{\"state\":\"sending\"}\n"}, {"out": "{\"job\":3,\"state\":\"done\"}\n"}]})");
        printer_->print(c.opts);
        ASSERT_TRUE(waitFinished()) << c.what;
        // "idle" comes before "finished", so a listener to finished() finds the printer free
        // again. The "done" state has no progress text of its own.
        EXPECT_EQ(events_, (std::vector<std::string>{"busy", "progress Sending to the printer…", "idle",
                                                     "finished ok Printed"}))
            << c.what;
        ASSERT_EQ(runCount(), 1) << c.what;
        EXPECT_EQ(readFile(run(1, "args")), "print\n");
        EXPECT_EQ(readFile(run(1, "stdin")),
                  R"({"color":false,"copies":1,"file":"/docs/notes.pdf","format":"application/pdf",)"
                  R"("media":"iso_a4_210x297mm","name":"notes","pages":")" +
                      c.pages + R"(","sides":"","uri":"ipp://10.0.0.7/ipp/print"})")
            << c.what;
        // Sending the file itself must not render a single page.
        EXPECT_TRUE(pages_->calls().empty()) << c.what;
    }
}

TEST_F(PrinterTest, JobsThatCantStart)
{
    // The last unreadable row has no printer details either and still reports the document, so
    // that check comes before the choice of route. The paper rows break different limits: 100 x
    // 200 in at 300 dpi has both sides too long, while 200 x 1 in at 200 dpi is 40000 pixels wide
    // but small in area.
    struct Case {
        const char *what;
        QVariantMap opts;
        std::string text;
    } cases[] = {
        {"no details", job({}), "This printer needs a driver Vellora doesn't have (it takes none of PDF, PWG raster or JPEG)."},
        {"unknown formats", job({{"formats", QStringList{"image/urf"}}}),
         "This printer needs a driver Vellora doesn't have (it takes none of PDF, PWG raster or JPEG)."},
        {"pdf only, a range without page ranges", job(pdfPrinter(false), {{"from", 2}}),
         "This printer can't print a page range. Print the whole document instead."},
        {"unreadable document", job(pdfPrinter(true), {{"path", "/docs/notes.txt"}}), "The document couldn't be opened."},
        {"unreadable document, no details", job({}, {{"path", "/docs/notes.txt"}}), "The document couldn't be opened."},
        {"paper too large", job({{"formats", QStringList{"image/pwg-raster"}}}, {{"media", "roll_100x200in"}}),
         "This paper size is too large to print from the tablet."},
        {"paper too wide", job({{"formats", QStringList{"image/jpeg"}}}, {{"media", "roll_200x1in"}}),
         "This paper size is too large to print from the tablet."},
    };
    for (const Case &c : cases) {
        events_.clear();
        makePrinter();
        printer_->print(c.opts);
        // Compared straight after print() without waiting: such a job fails within the call and
        // never turns busy.
        EXPECT_EQ(events_, std::vector<std::string>{"finished failed " + c.text}) << c.what;
        EXPECT_FALSE(printer_->busy()) << c.what;
    }
    // Nothing is cleared between the cases, so this covers all of them at once.
    EXPECT_EQ(runCount(), 0);
    EXPECT_TRUE(pages_->calls().empty());
}

// --- Rendered pages ----------------------------------------------------

QVariantMap rasterPrinter(QVariantMap more = {})
{
    // Takes PDF but can't pick pages, so a part of a document goes out as raster and a whole one
    // would still go as PDF. Of 100 and 600 dpi the plan picks 100, and the default paper of 1 x
    // 1.5 in then makes small pages of 100 x 150 pixels.
    QVariantMap info = {{"formats", QStringList{"application/pdf", "image/pwg-raster"}},
                        {"pageRanges", false},
                        {"pwgResolutions", QVariantList{100, 600}},
                        {"pwgTypes", QStringList{"sgray_8"}},
                        {"mediaDefault", "custom_min_1x1.5in"}};
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        info.insert(it.key(), it.value());
    return info;
}

TEST_F(PrinterTest, RasterJobOfARange)
{
    makePrinter(R"({"print": [{"out": "{\"state\":\"sending\"}\n{\"job\":1,\"state\":\"printing\"}\n"},
                              {"out": "{\"job\":1,\"state\":\"done\"}\n"}]})");
    // The empty "media" brings in the printer's default paper, and the range is what forces
    // rendering.
    printer_->print(job(rasterPrinter(), {{"from", 2}, {"to", 3}, {"media", ""}, {"color", true}, {"copies", 2},
                                          {"sides", "two-sided-long-edge"}}));
    EXPECT_TRUE(printer_->busy());
    ASSERT_TRUE(waitFinished());
    // Preparing and sending each have their own busy and idle pair, so "idle" alone doesn't mean
    // that the job is over; "finished" does.
    EXPECT_EQ(events_, (std::vector<std::string>{"busy", "progress Preparing the pages…", "idle", "busy",
                                                 "progress Sending to the printer…", "progress Printing…", "idle",
                                                 "finished ok Printed"}));

    const auto calls = pages_->calls();
    ASSERT_EQ(calls.size(), 1u);
    // The request counts from 1 and the render from 0, so pages 2 to 3 become 1 to 2.
    EXPECT_EQ(calls[0].from, 1);
    EXPECT_EQ(calls[0].to, 2);
    EXPECT_EQ(calls[0].size, QSize(100, 150));

    ASSERT_EQ(runCount(), 1);
    // The request below leaves "pages" empty because this file already holds just the chosen
    // pages. A range there would pick from them a second time.
    const QString raster = dataFolder() + "/job/doc.pwg";
    // Colour asked of a printer without srgb_8 pages: grey pages, and the
    // job asks for no colour.
    EXPECT_EQ(readFile(run(1, "stdin")),
              R"({"color":false,"copies":2,"file":")" + raster.toStdString() +
                  R"(","format":"image/pwg-raster","media":"","name":"notes","pages":"",)"
                  R"("sides":"two-sided-long-edge","uri":"ipp://10.0.0.7/ipp/print"})");
    // Reads the document as the run received it, so the check covers what was really sent.
    const pwgreader::Document document =
        pwgreader::read(QByteArray::fromStdString(readFile(run(1, "doc"))));
    ASSERT_TRUE(document.fault.isEmpty()) << document.fault.toStdString();
    ASSERT_EQ(document.pages.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const pwgreader::Page &page = document.pages[i];
        EXPECT_FALSE(page.colour);
        EXPECT_EQ(page.resolution, 100);
        EXPECT_EQ(page.pageSizeName, "custom_min_1x1.5in");
        // Points are 1/72 in, so 1 x 1.5 in is 72 x 108.
        EXPECT_EQ(page.pageWidthPoints, 72);
        EXPECT_EQ(page.pageHeightPoints, 108);
        EXPECT_TRUE(page.duplex);
        // Pages 2 and 3 of the document, in order.
        EXPECT_EQ(qGray(page.image.pixel(50, 75)), 10 * (i + 2));
    }
    // Without a sheet back that asks for it, the back side keeps its mark
    // in the top-left corner.
    EXPECT_NE(qGray(document.pages[1].image.pixel(0, 0)), 30);
    // The bottom left corner has the plain grey of document page 3; a sheet flipped top to bottom
    // would have its mark here.
    EXPECT_EQ(qGray(document.pages[1].image.pixel(0, 149)), 30);
}

TEST_F(PrinterTest, RasterPagesInColourWhereThePrinterTakesThem)
{
    makePrinter(R"({"print": [{"out": "{\"job\":1,\"state\":\"done\"}\n"}]})");
    // Differs from the grey test in two abilities, srgb_8 pages and a rotated sheet back, so both
    // the colour and the turned back side come from the printer's details.
    printer_->print(job(rasterPrinter({{"pwgTypes", QStringList{"srgb_8"}}, {"sheetBack", "rotated"}}),
                        {{"media", ""}, {"color", true}, {"from", 1}, {"to", 2}, {"sides", "two-sided-short-edge"}}));
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(request(1).value("color").toBool());
    const pwgreader::Document document = pwgreader::read(QByteArray::fromStdString(readFile(run(1, "doc"))));
    ASSERT_TRUE(document.fault.isEmpty()) << document.fault.toStdString();
    ASSERT_EQ(document.pages.size(), 2u);
    EXPECT_TRUE(document.pages[0].colour);
    // The front side is not turned, so its mark stays in the top left corner, in its full red.
    EXPECT_EQ(document.pages[0].image.pixel(0, 0), qRgb(200, 0, 0));
    // The back side, turned: its mark in the opposite corner.
    EXPECT_EQ(document.pages[1].image.pixel(99, 149), qRgb(200, 0, 0));
    EXPECT_TRUE(document.pages[1].tumble);
}

// JPEG pages use a fixed 200 dpi, so the default paper of 1 x 2 in gives 200 x 400 pixels.
QVariantMap jpegPrinter() { return {{"formats", QStringList{"image/jpeg"}}, {"mediaDefault", "custom_x_1x2in"}}; }

TEST_F(PrinterTest, JpegPagesGoOneJobEach)
{
    makePrinter(R"({"print": [{"out": "{\"job\":1,\"state\":\"printing\"}\n"}, {"out": "{\"job\":1,\"state\":\"done\"}\n"}]})");
    printer_->print(job(jpegPrinter(), {{"media", ""}, {"from", 2}, {"to", 4}, {"color", true}}));
    ASSERT_TRUE(waitFinished());
    std::vector<std::string> expected = {"busy", "progress Preparing the pages…", "idle"};
    // Each page repeats "busy" and its progress, with no "idle" in between: the printer stays busy
    // through the whole chain and reports the end once.
    for (int i = 0; i < 3; ++i)
        for (const char *e : {"busy", "progress Sending to the printer…", "progress Printing…"})
            expected.push_back(e);
    expected.push_back("idle");
    expected.push_back("finished ok Printed");
    EXPECT_EQ(events_, expected);
    EXPECT_EQ(pages_->calls().at(0).size, QSize(200, 400));

    ASSERT_EQ(runCount(), 3);
    for (int n = 1; n <= 3; ++n) {
        const QJsonObject r = request(n);
        // Files are numbered by their place in the job and not by document page, so document page
        // 2 is in page-001.jpg.
        EXPECT_EQ(r.value("file").toString(), dataFolder() + QStringLiteral("/job/page-%1.jpg").arg(n, 3, 10, QChar('0')));
        EXPECT_EQ(r.value("format").toString(), "image/jpeg");
        EXPECT_EQ(r.value("pages").toString(), "");
        EXPECT_TRUE(r.value("color").toBool());
        // Pins the request to its nine keys on this route too.
        EXPECT_EQ(r.keys().size(), 9);
        QImage page;
        ASSERT_TRUE(page.load(QString::fromStdString(run(n, "doc")), "JPEG"));
        EXPECT_EQ(page.size(), QSize(200, 400));
        EXPECT_FALSE(page.isGrayscale());
        // Run n carries document page n + 1, whose grey is 10 * (n + 1): 20 for the first run.
        // JPEG is lossy, hence the tolerance of 3.
        EXPECT_NEAR(qGray(page.pixel(100, 200)), 10 * (n + 1), 3);
    }
}

TEST_F(PrinterTest, GreyJpegPagesAreGreyFiles)
{
    makePrinter();
    // No "color" in the request counts as grey.
    printer_->print(job(jpegPrinter(), {{"media", ""}, {"to", 1}}));
    ASSERT_TRUE(waitFinished());
    QImage page;
    ASSERT_TRUE(page.load(QString::fromStdString(run(1, "doc")), "JPEG"));
    // Qt loads a JPEG with a single channel in this format, so the file itself is grey and not
    // just a colour file with grey pixels.
    EXPECT_EQ(page.format(), QImage::Format_Grayscale8);
}

TEST_F(PrinterTest, AnErrorInTheSecondRunDropsTheThird)
{
    // Only the second run is scripted to fail, so the first page goes through and the third is
    // still waiting.
    makePrinter(R"({"print#2": [{"out": "{\"error\":\"Paper jam at the printer\"}\n"}, {"exit": 1}]})");
    printer_->print(job(jpegPrinter(), {{"media", ""}, {"from", 1}, {"to", 3}}));
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(events_.back(), "finished failed Paper jam at the printer");
    // Gives a third run time to appear, if one were wrongly started after the error.
    settle(300);
    EXPECT_EQ(runCount(), 2);
    EXPECT_FALSE(printer_->busy());
}

TEST_F(PrinterTest, CancelDuringAChainSendsNoMore)
{
    // The second run hangs after its state line, so cancel() is sure to come while a run is active
    // and a third page is still due.
    makePrinter(R"({"print#2": [{"out": "{\"job\":2,\"state\":\"printing\"}\n"}, {"hang": true}]})");
    printer_->print(job(jpegPrinter(), {{"media", ""}, {"from", 1}, {"to", 3}}));
    ASSERT_TRUE(waitUntil([&] { return std::find(events_.begin(), events_.end(), "progress Printing…") != events_.end(); }));
    // Confirms that the awaited "Printing…" came from the second run, as the first has no scripted
    // state to report.
    ASSERT_EQ(runCount(), 2);
    printer_->cancel();
    // The printer is free as soon as cancel() returns, even though the process may take a moment
    // longer to go.
    EXPECT_FALSE(printer_->busy());
    EXPECT_EQ(events_.back(), "idle");
    ASSERT_TRUE(waitUntil([&] { return printer_->findChildren<QProcess *>().isEmpty(); }));
    settle(300);
    EXPECT_EQ(runCount(), 2);
    // A cancelled job ends with "idle" alone; neither success nor failure is reported.
    for (const std::string &e : events_)
        EXPECT_FALSE(e.starts_with("finished")) << e;
}

TEST_F(PrinterTest, HowARunEnds)
{
    // Success means an exit code of 0 and no error line. An error line fails the job even with
    // exit code 0, and the last such line gives the text. A "stopped" state is only progress, as
    // the job may go on. A line without its line end is not read, so the cut error in the last row
    // doesn't count.
    struct Case {
        const char *what;
        const char *steps;
        std::vector<std::string> tail;  // after "Sending to the printer…"
    } cases[] = {
        {"done", R"([{"out": "{\"state\":\"sending\"}\n{\"job\":4,\"state\":\"printing\"}\n{\"job\":4,\"state\":\"done\"}\n"}])",
         {"progress Printing…", "idle", "finished ok Printed"}},
        {"sent without a final state", R"([{"out": "{\"job\":4,\"state\":\"sent\"}\n"}])", {"idle", "finished ok Printed"}},
        {"paused, then done",
         R"([{"out": "{\"job\":4,\"state\":\"stopped\",\"why\":\"media-empty\"}\n"}, {"out": "{\"job\":4,\"state\":\"done\"}\n"}])",
         {"progress The printer has paused the job. Check the printer.", "idle", "finished ok Printed"}},
        {"an error line, then exit 0", R"([{"out": "{\"error\":\"The printer is busy. Try again in a moment.\"}\n"}])",
         {"idle", "finished failed The printer is busy. Try again in a moment."}},
        {"the later error line wins", R"([{"out": "{\"error\":\"first\"}\n{\"error\":\"second\"}\n"}, {"exit": 1}])",
         {"idle", "finished failed second"}},
        {"exit 3 without a line", R"([{"exit": 3}])", {"idle", "finished failed Printing stopped unexpectedly."}},
        {"a state line split across writes", R"([{"split": "{\"job\":4,\"state\":\"printing\"}\n"}])",
         {"progress Printing…", "idle", "finished ok Printed"}},
        {"an unfinished last line", R"([{"out": "{\"error\":\"cut"}])", {"idle", "finished ok Printed"}},
    };
    for (const Case &c : cases) {
        events_.clear();
        makePrinter(std::string(R"({"print": )") + c.steps + "}");
        printer_->print(job(pdfPrinter(true)));
        ASSERT_TRUE(waitFinished()) << c.what;
        // "Sending" is expected even from runs that print no state line, and a "sending" line
        // doesn't repeat it.
        std::vector<std::string> expected = {"busy", "progress Sending to the printer…"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(events_, expected) << c.what;
    }
}

TEST_F(PrinterTest, PrintingWithoutTheProgram)
{
    const QString program = QString::fromStdString(dir_.file("missing/vesk-print"));
    makePrinter("{}", program);
    printer_->print(job(jpegPrinter(), {{"media", ""}, {"to", 2}}));
    ASSERT_TRUE(waitFinished());
    // Only the last event is compared, because the pages are prepared first and the missing
    // program shows when the sending starts.
    EXPECT_EQ(events_.back(), "finished failed Printing isn't installed (" + program.toStdString() + ").");
    EXPECT_FALSE(printer_->busy());
}

TEST_F(PrinterTest, PrintWhileBusyIsIgnored)
{
    // Slows the pages down so that the second print() falls well within the first job.
    pages_->perPage = std::chrono::milliseconds(100);
    makePrinter();
    printer_->print(job(jpegPrinter(), {{"media", ""}, {"to", 2}}));
    printer_->print(job(pdfPrinter(true)));
    ASSERT_TRUE(waitFinished());
    // Two runs are the two JPEG pages of the first job; the ignored PDF job would have made a
    // third.
    EXPECT_EQ(runCount(), 2);
    EXPECT_EQ(request(1).value("format").toString(), "image/jpeg");
}

TEST_F(PrinterTest, PreparationThatWritesNoPageSendsNoJob)
{
    // Two ways to end up without a page: the render hands none over yet reports success, or a
    // folder sits where the file must go, so it can't be opened for writing. Both must end in the
    // same message and send nothing.
    struct Case {
        const char *what;
        QVariantMap info;
        const char *inTheWay;  // a folder where a page file must go
        bool handNothing;
    } cases[] = {
        {"raster, no page handed over", rasterPrinter(), nullptr, true},
        {"jpeg, no page handed over", jpegPrinter(), nullptr, true},
        {"raster document can't be opened", rasterPrinter(), "doc.pwg", false},
        {"jpeg page can't be written", jpegPrinter(), "page-001.jpg", false},
    };
    for (const Case &c : cases) {
        events_.clear();
        pages_->handNothing = c.handNothing;
        makePrinter();
        // Built after makePrinter(), then emptied, so that an obstacle from an earlier case
        // doesn't carry over.
        QDir job(dataFolder() + "/job");
        job.removeRecursively();
        if (c.inTheWay)
            job.mkpath(QString::fromLatin1(c.inTheWay));
        // The local QDir named job hides the helper function, hence the leading colons.
        printer_->print(::job(c.info, {{"media", ""}, {"to", 2}}));
        ASSERT_TRUE(waitFinished()) << c.what;
        EXPECT_EQ(events_, (std::vector<std::string>{"busy", "progress Preparing the pages…", "idle",
                                                     "finished failed No room to prepare the pages."}))
            << c.what;
    }
    EXPECT_EQ(runCount(), 0);
}

TEST_F(PrinterTest, LeftoversOfTheLastJobAreCleared)
{
    makePrinter();
    // Two page files and a raster document, as earlier jobs of either kind would leave them. The
    // new job writes only page 1, so page 9 can't vanish by being overwritten.
    for (const char *name : {"page-001.jpg", "page-009.jpg", "doc.pwg"})
        writeFile(dir_.file(std::string("data/print/job/") + name), "old");
    // Not a page file of a print job, so the clearing must leave it alone.
    writeFile(dir_.file("data/print/job/text.pdf"), "kept");
    printer_->print(job(jpegPrinter(), {{"media", ""}, {"to", 1}}));
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(QDir(dataFolder() + "/job").entryList(QDir::Files), (QStringList{"page-001.jpg", "text.pdf"}));
}

TEST_F(PrinterTest, DestroyedWhilePreparingStopsAtTheNextPage)
{
    // 200 pages at 20 ms each take about 4 seconds, so the render is far from done when the
    // printer is destroyed.
    pages_->pages = 200;
    pages_->perPage = std::chrono::milliseconds(20);
    makePrinter();
    // Raster is the only format here, because a whole document would otherwise go out as PDF
    // without rendering.
    printer_->print(job(rasterPrinter({{"formats", QStringList{"image/pwg-raster"}}}), {{"media", ""}}));
    ASSERT_TRUE(waitUntil([&] { return pages_->rendered.load() >= 2; })) << ::testing::PrintToString(events_);
    printer_.reset();
    // Read straight after the destructor. The count must not move again, which holds only if the
    // destructor waits for the render to end.
    const int atDestruction = pages_->rendered.load();
    // The queued completion never reaches the destroyed object.
    settle(300);
    // Fewer than 200 pages shows that the render was stopped and not simply waited out.
    EXPECT_LE(atDestruction, 199);
    EXPECT_EQ(pages_->rendered.load(), atDestruction);
    EXPECT_EQ(runCount(), 0);
    for (const std::string &e : events_)
        EXPECT_FALSE(e.starts_with("finished")) << e;
}

TEST_F(PrinterTest, PageCountAndJobFolder)
{
    makePrinter();
    // The job folder exists once the printer is made, before any job is printed.
    EXPECT_TRUE(QFileInfo(dataFolder() + "/job").isDir());
    // 5 is the synthetic default for a name ending in .pdf; other names count as unreadable and
    // give 0.
    EXPECT_EQ(printer_->pageCount("/docs/a.pdf"), 5);
    EXPECT_EQ(printer_->pageCount("/docs/a.txt"), 0);
}

}  // namespace
