// The commands against a real IPP printer, ippeveprinter on loopback inside
// the sandbox (it wants a system bus carrying avahi, so both run privately
// there), with ipptool reading the same printer to cross-check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "testing/ipp_printer.h"
#include "testing/sandbox_guard.h"
#include "veskmail/cmd/vesk-print/commands.h"

namespace vesk::print {
namespace {

// The call is an initializer, so it runs before main and thus before a test can start a printer.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string output(const std::string &command) { return vesk::testing::commandOutput(command); }

// An environment must be registered before the tests run, hence the initializer. GoogleTest owns
// and deletes the object, so this pointer must not be freed.
[[maybe_unused]] auto *const buses = ::testing::AddGlobalTestEnvironment(vesk::testing::privateBusesEnvironment());

class Printer : public vesk::testing::IppPrinter {
public:
    Printer(int port, const std::string &command) : IppPrinter(command, allFormats, port) {}
};

// The values ipptool shows for one attribute ("name (type) = a,b").
std::string ipptoolValue(const std::string &listing, const std::string &name) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // The " (" keeps "copies" from matching "copies-supported (", and the second check demands
        // that nothing but blanks stand before the name, so the tail of a longer name doesn't
        // match either.
        auto at = line.find(name + " (");
        if (at == std::string::npos || line.find_first_not_of(" \t") != at)
            continue;
        auto eq = line.find(" = ");
        return eq == std::string::npos ? "" : line.substr(eq + 3);
    }
    return "";
}

// Joins with bare commas because ipptool lists several values that way, which lets the two strings
// be compared directly.
std::string joined(const base::Json &list) {
    std::string out;
    for (const auto &v : list)
        out += (out.empty() ? "" : ",") + v.get<std::string>();
    return out;
}

class Lines : public base::LineSink {
public:
    std::function<void(const std::string &)> onLine;
    // The line is stored before the callback runs, and the callback finishes before writeLine
    // returns. A test can therefore act on the printer while printJob waits in the middle of its
    // work.
    bool writeLine(std::string_view line) override {
        lines.emplace_back(line);
        if (onLine)
            onLine(lines.back());
        return true;
    }
    void close() override {}
    std::vector<std::string> lines;
};

// The 30 s window is longer than the 20 s that the slowest job script sleeps.
pollTiming quick() {
    pollTiming t;
    t.interval = 200ms;
    t.window = 30s;
    return t;
}

// Names, formats and media are compared with ipptool's reading of the same printer, so they
// needn't be fixed here. State, duplex and ready are values the command works out itself and are
// checked against constants.
TEST(Ippeveprinter, InfoReadsWhatIpptoolReads) {
    Printer printer(8631, "/bin/true");
    auto details = printerInfo(printer.uri());
    ASSERT_TRUE(details) << details.error().message();
    std::string listing = output("ipptool -tv " + printer.uri() + " get-printer-attributes.test");
    EXPECT_EQ((*details)["name"], ipptoolValue(listing, "printer-name"));
    EXPECT_EQ((*details)["model"], ipptoolValue(listing, "printer-make-and-model"));
    EXPECT_EQ((*details)["mediaDefault"], ipptoolValue(listing, "media-default"));
    EXPECT_EQ(joined((*details)["formats"]), ipptoolValue(listing, "document-format-supported"));
    EXPECT_EQ(joined((*details)["media"]), ipptoolValue(listing, "media-supported"));
    EXPECT_EQ((*details)["state"], "idle");
    EXPECT_EQ((*details)["duplex"], true);
    EXPECT_EQ((*details)["ready"], true);
    // The printer states a range while the command gives its upper end: a maxCopies of 99 would
    // have to match "1-99".
    EXPECT_EQ("1-" + std::to_string((*details)["maxCopies"].get<int>()), ipptoolValue(listing, "copies-supported"));
}

// The program itself: its lines on standard output, nothing on standard
// error, and its exit status.
TEST(Ippeveprinter, TheProgramPrintsWithSilentStandardError) {
    Printer printer(8650, "/bin/true");
    fs::path dir = fs::temp_directory_path();
    // These streams are temporaries, closed at the end of the statement, so the files are complete
    // before the program reads them.
    std::ofstream(dir / "t.pdf") << "%PDF-1.4\n%%EOF\n";
    std::ofstream(dir / "request.json") << R"({"uri":")" << printer.uri() << R"(","file":")" << (dir / "t.pdf").string()
                                        << R"(","format":"application/pdf"})";
    const std::string program = VESK_PRINT_PROGRAM;
    // lastLine is compared as an ending, since the info line and the parser's message have more in
    // front of it.
    struct Case {
        std::string command;
        std::string lastLine;
        int status;
    } cases[] = {
        {program + " print < " + (dir / "request.json").string(), R"({"job":1,"state":"done"})", 0},
        {program + " info " + printer.uri(), R"("ready":true})", 0},
        {program + " info", R"({"error":"info needs a printer address"})", 1},
        {program + " print < /dev/null", R"(unexpected end of input; expected '[', '{', or a literal"})", 1},
    };
    for (const auto &c : cases) {
        // Standard error goes to a file of its own, and echo adds the exit status as the last line
        // of the output.
        std::string got = output(c.command + " 2>" + (dir / "stderr").string() + "; echo $?");
        std::ifstream err(dir / "stderr");
        std::string errText((std::istreambuf_iterator<char>(err)), {});
        EXPECT_EQ(errText, "") << c.command;
        // Starting at size - 2 skips the final newline and finds the one before the status. For
        // "x\n0\n" the search starts at 2 and stops at 1, leaving "0" as the status and "x" as the
        // lines. A program that printed nothing has no such newline and fails the assertion.
        auto statusAt = got.rfind('\n', got.size() - 2);
        ASSERT_NE(statusAt, std::string::npos) << got;
        EXPECT_EQ(std::stoi(got.substr(statusAt + 1)), c.status) << c.command;
        std::string lines = got.substr(0, statusAt);
        EXPECT_TRUE(lines.ends_with(c.lastLine)) << c.command << ": " << lines;
        EXPECT_EQ(lines.find("\"ok\""), std::string::npos);
    }
}

// last holds either the final JSON line of a job that succeeds or the error message of one that
// fails; the test tells them apart by a leading "{".
struct JobCase {
    const char *what;
    const char *command;
    std::string last;
    bool cancel;
};

class IppeveprinterJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(IppeveprinterJob, EndsAsThePrinterSays) {
    const auto &c = GetParam();
    // Static, so the count goes on from case to case and gives each its own port and script file.
    // The script's name uses the number before the increment below.
    static int port = 8640;
    fs::path script = fs::temp_directory_path() / ("job-" + std::to_string(port) + ".sh");
    std::ofstream(script) << "#!/bin/sh\n" << c.command << "\n";
    // The printer runs the script as a program, so it needs the execute permission.
    fs::permissions(script, fs::perms::owner_all);
    Printer printer(port++, script.string());

    fs::path doc = fs::temp_directory_path() / "doc.pdf";
    std::string content = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
    std::ofstream(doc, std::ios::binary) << content;
    printRequest request;
    request.uri = printer.uri();
    request.file = doc.string();
    request.format = "application/pdf";
    request.name = "Notes";
    request.copies = 2;

    Lines out;
    // The cancel is sent from inside writeLine, when the "printing" line shows that the printer
    // has the job and its script is still asleep.
    if (c.cancel)
        out.onLine = [&](const std::string &line) {
            if (line.find("printing") != std::string::npos)
                output("ipptool -q " + printer.uri() + " cancel-current-job.test");
        };
    auto done = printJob(request, out, quick());
    ASSERT_GE(out.lines.size(), 2u) << c.what;
    EXPECT_EQ(out.lines[0], R"({"state":"sending"})");
    // The id is 1 in all the cases because each starts a fresh printer.
    EXPECT_EQ(out.lines[1], R"({"job":1,"state":"printing"})");
    if (c.last.starts_with("{")) {
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(out.lines.back(), c.last);
    } else {
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(), c.last);
    }

    // Asks the printer itself about job 1, to see that name, copies and user arrived and weren't
    // just accepted. ipptool replaces $uri with the address from its command line.
    fs::path query = fs::temp_directory_path() / "job-attributes.test";
    std::ofstream(query) << "{ OPERATION Get-Job-Attributes GROUP operation-attributes-tag\n"
                            "ATTR charset attributes-charset utf-8\n"
                            "ATTR naturalLanguage attributes-natural-language en\n"
                            "ATTR uri printer-uri $uri\n"
                            "ATTR integer job-id 1\n"
                            "ATTR keyword requested-attributes all }\n";
    std::string listing = output("ipptool -tv " + printer.uri() + " " + query.string());
    EXPECT_EQ(ipptoolValue(listing, "job-name"), "Notes");
    EXPECT_EQ(ipptoolValue(listing, "copies"), "2");
    EXPECT_EQ(ipptoolValue(listing, "job-originating-user-name"), "Vellora");
    bool spooled = false;
    // The file names in the spool are the printer's own choice, so the search goes by extension,
    // and one PDF with identical bytes is enough.
    for (const auto &entry : fs::recursive_directory_iterator(printer.spool()))
        if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string got((std::istreambuf_iterator<char>(in)), {});
            spooled = spooled || got == content;
        }
    EXPECT_TRUE(spooled) << "the spool holds the document as sent";
}

// The script's exit status decides the end of the job: 0 completes it and 1 aborts it. The sleep
// keeps the third job running long enough to be cancelled.
INSTANTIATE_TEST_SUITE_P(
    Cases, IppeveprinterJob,
    ::testing::Values(JobCase{"completed", "exit 0", R"({"job":1,"state":"done"})", false},
                      JobCase{"aborted", "exit 1", "The printer couldn't finish the job.", false},
                      JobCase{"cancelled", "sleep 20", "The job was cancelled at the printer.", true}));

}  // namespace
}  // namespace vesk::print
