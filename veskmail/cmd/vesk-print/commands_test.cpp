// The commands against a scripted printer on loopback: crafted IPP replies,
// refusals, HTTP errors, a silent printer and one behind a self-signed
// certificate.
#include "veskmail/cmd/vesk-print/commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>

#include "veskmail/cmd/vesk-print/program.h"
#include "veskmail/http/testkit/local_server.h"
#include "veskmail/base/line_sink.h"

namespace vesk::print {
namespace {

using namespace std::chrono_literals;

using LinesSink = base::KeptLines;

// Builds one IPP attribute as it goes on the wire: the tag byte, a two-byte name length, the name,
// a two-byte value length and the value, lengths high byte first. The nine letters of "job-state"
// thus give the length bytes 0 and 9. An empty name marks a further value of the attribute before
// it, which is how fullPrinter builds its lists.
std::string field(int tag, std::string_view name, std::string_view value) {
    std::string out(1, static_cast<char>(tag));
    out += static_cast<char>(name.size() >> 8);
    out += static_cast<char>(name.size());
    out += name;
    out += static_cast<char>(value.size() >> 8);
    out += static_cast<char>(value.size());
    out += value;
    return out;
}

std::string integer(std::int32_t v) { return ippInteger(v); }

// A whole IPP reply: version 2.0, the status high byte first, request id 1, the tag that opens the
// operation attributes, the given attributes and the end tag 3. Job and printer attributes sit in
// that same group, so the tests count on the decoder finding them there.
std::string reply(std::uint16_t status, const std::string &attributes = "") {
    // The length is passed because the literal holds a zero byte, at which a plain C string would
    // end. The same goes for the five bytes below.
    std::string out{"\x02\x00", 2};
    out += static_cast<char>(status >> 8);
    out += static_cast<char>(status);
    out += std::string("\0\0\0\x01\x01", 5);
    return out + attributes + "\x03";
}

// The answer to one poll. The status is 0, a successful request, even when the job itself failed;
// the job's fate is only in job-state, where the cases below use 6 for stopped, 7 for cancelled, 8
// for aborted and 9 for completed.
std::string jobState(int state, const std::string &reasons = "") {
    std::string attrs = field(0x23, "job-state", integer(state));
    if (!reasons.empty())
        attrs += field(0x44, "job-state-reasons", reasons);
    return reply(0, attrs);
}

// A printer that answers each request with the next scripted reply of its
// operation (the last one repeats); an HTTP status instead of a body for
// entries that start with "HTTP ".
class FakePrinter {
public:
    // Plain HTTP unless a test hands in another server, as the certificate test does.
    explicit FakePrinter(std::unique_ptr<http::testing::LocalServer> server = http::testing::httpServer())
        : server_(std::move(server)) {
        server_->routes().Post("/ipp/print", [this](const httplib::Request &req, httplib::Response &res) {
            std::string answer;
            {
                // The handler runs on the server's side while the test may be in script(), so the
                // log and the scripts are touched only under the lock.
                std::lock_guard lock(mutex_);
                requests.push_back(req.body);
                contentLengths.push_back(req.get_header_value("Content-Length"));
                // Bytes 2 and 3 of an IPP request hold the operation, high byte first. A body too
                // short to have them maps to -1, which no test scripts, so it gets the 500 below.
                int operation = req.body.size() >= 4 ? (static_cast<unsigned char>(req.body[2]) << 8 |
                                                        static_cast<unsigned char>(req.body[3]))
                                                     : -1;
                // Indexing makes an empty script for an operation no test prepared. That is
                // answered with a 500, so an unexpected request shows up as a failure and not as a
                // hang.
                auto &script = scripts_[operation];
                if (script.empty()) {
                    res.status = 500;
                    return;
                }
                // Copied before the pop, which happens only while another entry is left. With the
                // script {5, 9} the first poll sees 5, and the second and later ones see 9.
                answer = script.front();
                if (script.size() > 1)
                    script.pop_front();
            }
            // Acted on after the lock is released, so a held reply doesn't keep mutex_ from other
            // requests or from script().
            if (answer == "SILENT") {
                server_->gate.hold();
                return;
            }
            if (answer.starts_with("HTTP ")) {
                // Skips the five characters of "HTTP ", so "HTTP 404" gives status 404 with no
                // body.
                res.status = std::atoi(answer.c_str() + 5);
                return;
            }
            res.set_content(answer, "application/ipp");
        });
    }

    // Replaces what is left of the operation's earlier script. An empty list is the same as no
    // script: the request gets a 500.
    void script(std::uint16_t operation, std::vector<std::string> replies) {
        std::lock_guard lock(mutex_);
        scripts_[operation] = {replies.begin(), replies.end()};
    }
    std::string uri(const std::string &scheme = "ipp") const { return server_->url(scheme, "/ipp/print"); }

    // Both lists grow together, one entry per request in the order of arrival, so the same index
    // in each means the same request.
    std::vector<std::string> requests;
    std::vector<std::string> contentLengths;

private:
    std::unique_ptr<http::testing::LocalServer> server_;
    std::mutex mutex_;
    std::map<int, std::deque<std::string>> scripts_;
};

// Polls every 5 ms, where the defaults are a 2 s interval and a 3 minute window, so a scripted job
// runs to its end almost at once.
pollTiming quick() {
    pollTiming t;
    t.window = 3s;
    t.interval = 5ms;
    // Long enough for a busy machine's loopback reply; the silent printer
    // waits it out.
    t.limits.replyHead = 2s;
    return t;
}

struct TempFile {
    explicit TempFile(const std::string &content) {
        // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
        // X's.
        char name[] = "/tmp/vesk-print-doc-XXXXXX";
        int fd = ::mkstemp(name);
        EXPECT_GE(fd, 0);
        ::close(fd);
        path = name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a print can open it.
        std::ofstream(path, std::ios::binary) << content;
    }
    ~TempFile() { ::unlink(path.c_str()); }
    std::string path;
};

// Sets only these three fields. A test that compares the sent bytes with printJobMessage must fill
// its printRequest with the same three and leave the others at their defaults.
std::string requestJson(const std::string &uri, const std::string &file) {
    return base::Json{{"uri", uri}, {"file", file}, {"format", "application/pdf"}}.dump();
}

// Runs the program with that standard input.
struct Run {
    int status;
    std::vector<std::string> lines;
};
thread_local std::string input;
// Goes through runProgram, so argument checks, JSON decoding and error wording are tested along
// with the command. The lines are kept in memory, and the returned status is what the process
// would exit with.
Run run(const std::vector<std::string> &args, std::string stdinText = "", pollTiming timing = quick()) {
    input = std::move(stdinText);
    LinesSink out;
    runSettings settings;
    settings.print = timing;
    int status = runProgram(args, [] { return input; }, out, settings);
    return {status, out.lines};
}

// Here lines is the complete expected output in order, not a sample. Where the job is refused,
// polls is empty: a poll sent by mistake would get a 500.
struct PrintCase {
    const char *what;
    std::string printJobReply;
    std::vector<std::string> polls;
    std::vector<std::string> lines;
    int status;
};

class Print : public ::testing::TestWithParam<PrintCase> {};

// Both operations are scripted before the run starts. The comparison covers every line, so a
// missing, repeated or reordered state line fails the case.
TEST_P(Print, FollowsTheJobToItsEnd) {
    const auto &c = GetParam();
    FakePrinter printer;
    printer.script(op::printJob, {c.printJobReply});
    printer.script(op::getJobAttributes, c.polls);
    TempFile doc("%PDF-1.4 tiny");
    auto timing = quick();
    // Room for every scripted poll; a job still pending ends as sent.
    timing.window = 2s;
    auto r = run({"print"}, requestJson(printer.uri(), doc.path), timing);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.lines, c.lines) << c.what;
    // Success is told by the exit status and the last state line, so no line may carry an "ok"
    // key.
    for (const auto &line : r.lines)
        EXPECT_EQ(line.find("\"ok\""), std::string::npos);
}

// Job 12 ties this reply to sending12: the id read from it must come back in each state line.
const std::string accepted = reply(0, field(0x21, "job-id", integer(12)));
const std::vector<std::string> sending12 = {R"({"state":"sending"})", R"({"job":12,"state":"printing"})"};
// Takes its first list by value, so appending leaves the shared sending12 as it was for the other
// cases.
std::vector<std::string> then(std::vector<std::string> lines, std::vector<std::string> more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The cases fix these rules: a poll that finds the job processing writes nothing, each poll that
// finds it stopped writes a line, and a failed poll ends nothing. Cancelled and aborted exit with
// 1, while a job still pending when the window closes is reported as sent with 0. Status 0x0001
// counts as success, and a printer's message is written with its angle brackets escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Print,
    ::testing::Values(
        PrintCase{"completed", accepted, {jobState(5), jobState(9)}, then(sending12, {R"({"job":12,"state":"done"})"}), 0},
        PrintCase{"stopped at every poll, then done", accepted,
                  {jobState(6, "media-empty"), jobState(6, "media-empty"), jobState(9)},
                  then(sending12, {R"({"job":12,"state":"stopped","why":"media-empty"})",
                                   R"({"job":12,"state":"stopped","why":"media-empty"})", R"({"job":12,"state":"done"})"}),
                  0},
        PrintCase{"a failed poll is skipped", accepted, {"HTTP 500", jobState(9)},
                  then(sending12, {R"({"job":12,"state":"done"})"}), 0},
        PrintCase{"cancelled", accepted, {jobState(7)},
                  then(sending12, {R"({"error":"The job was cancelled at the printer."})"}), 1},
        PrintCase{"aborted", accepted, {jobState(8)},
                  then(sending12, {R"({"error":"The printer couldn't finish the job."})"}), 1},
        PrintCase{"successful with attributes ignored", reply(0x0001, field(0x21, "job-id", integer(12))),
                  {jobState(9)}, then(sending12, {R"({"job":12,"state":"done"})"}), 0},
        PrintCase{"no job-id is job 0", reply(0), {jobState(9)},
                  {R"({"state":"sending"})", R"({"job":0,"state":"printing"})", R"({"job":0,"state":"done"})"}, 0},
        PrintCase{"format not supported", reply(0x040A), {},
                  {R"({"state":"sending"})", R"({"error":"The printer can't print this kind of document."})"}, 1},
        PrintCase{"busy", reply(0x0507), {},
                  {R"({"state":"sending"})", R"({"error":"The printer is busy. Try again in a moment."})"}, 1},
        PrintCase{"refused without a message", reply(0x0400), {},
                  {R"({"state":"sending"})", R"({"error":"The printer refused the job: status 0x0400"})"}, 1},
        PrintCase{"refused with a message", reply(0x0401, field(0x41, "status-message", "Not allowed <here>")), {},
                  {R"({"state":"sending"})", R"({"error":"The printer refused the job: Not allowed \u003chere\u003e"})"}, 1},
        PrintCase{"HTTP error", "HTTP 404", {},
                  {R"({"state":"sending"})", R"({"error":"the printer answered 404 Not Found"})"}, 1},
        PrintCase{"short reply", std::string("\x02\x00\x00", 3), {},
                  {R"({"state":"sending"})", R"({"error":"the printer sent a short reply"})"}, 1},
        PrintCase{"silent printer", "SILENT", {},
                  {R"({"state":"sending"})", R"({"error":"The printer didn't answer. Check it's on and on the same Wi-Fi."})"}, 1},
        PrintCase{"stays pending until the window ends", accepted, {jobState(4)},
                  then(sending12, {R"({"job":12,"state":"sent"})"}), 0}));

// The print reply has no job-id, so the job is number 0 and the poll must ask for 0. State 9 comes
// at the first poll, which makes exactly two requests.
TEST(Print, StreamsTheDocumentBehindTheMessageAndPollsForTheAcceptedJob) {
    FakePrinter printer;
    printer.script(op::printJob, {reply(0)});
    printer.script(op::getJobAttributes, {jobState(9)});
    // 3 MiB whose pattern moves on by one at each 4096-byte block: block 0 starts with 0, block 1
    // with 1. A block lost, repeated or swapped with its neighbour changes the bytes, which a
    // plain repeating pattern would hide.
    std::string content(3 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 4096);
    TempFile doc(content);
    // Mirrors requestJson field by field, so that printJobMessage gives the very bytes the program
    // should have sent.
    printRequest request;
    request.uri = printer.uri();
    request.file = doc.path;
    request.format = "application/pdf";
    auto r = run({"print"}, requestJson(printer.uri(), doc.path));
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(printer.requests.size(), 2u);
    std::string message = printJobMessage(request);
    // The length is announced for message and document together, so the document's size has to be
    // known before the first byte goes out.
    EXPECT_EQ(printer.contentLengths[0], std::to_string(message.size() + content.size()));
    // A plain truth check, because EXPECT_EQ would print both 3 MiB strings on a failure.
    EXPECT_TRUE(printer.requests[0] == message + content);
    EXPECT_EQ(printer.requests[1], jobAttributesMessage(printer.uri(), 0, ""));
}

// The document goes out from its file in pieces: a 64 MiB print grows the
// printing process by far less than the document.
TEST(Print, StreamsALargeDocumentWithASmallPeakMemory) {
    auto server = http::testing::httpServer();
    std::atomic<std::size_t> received{0};
    // A content reader hands over the body piece by piece, so the 64 MiB are counted and never
    // held here. FakePrinter would keep the whole body.
    server->routes().Post("/ipp/print", [&](const httplib::Request &req, httplib::Response &res,
                                            const httplib::ContentReader &reader) {
        std::string head;
        reader([&](const char *data, std::size_t length) {
            // Only the first bytes are kept, enough to tell the print from the poll. Pieces may be
            // of any size, so it goes on collecting until four bytes are there.
            if (head.size() < 4)
                head.append(data, std::min<std::size_t>(length, 4));
            received += length;
            return true;
        });
        // The low byte of the operation is enough to tell the two requests of this test apart.
        bool printJob = head.size() >= 4 && head[3] == op::printJob;
        res.set_content(printJob ? reply(0, field(0x21, "job-id", integer(3))) : jobState(9), "application/ipp");
    });
    constexpr std::size_t size = 64u << 20;
    TempFile doc("");
    // Extends the empty file to 64 MiB without writing it; the new part reads as zeros.
    ASSERT_EQ(::truncate(doc.path.c_str(), size), 0);
    printRequest request;
    request.uri = server->url("ipp", "/ipp/print");
    request.file = doc.path;

    // The print runs in a child so that its peak memory is measured apart from the server, which
    // stays in the parent. Results set in the child don't reach the parent's variables, so only
    // the exit status carries them back.
    pid_t child = ::fork();
    if (child == 0) {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here, not from the parent's
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        LinesSink out;
        bool done = printJob(request, out, quick()).ok() && out.lines.back() == R"({"job":3,"state":"done"})";
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        // Linux gives ru_maxrss in KiB, hence the division. An exit status has only eight bits:
        // the cap at 200 keeps a large growth from wrapping to a small number or meeting 255,
        // which stands for a failed print. With _exit the child runs none of the exit handlers
        // inherited from the test program.
        long grownMiB = (after.ru_maxrss - before.ru_maxrss) / 1024;
        ::_exit(done ? static_cast<int>(std::min(grownMiB, 200L)) : 255);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 255) << "the print did not end as done";
    EXPECT_LT(WEXITSTATUS(status), 16) << "MiB grown while printing";
    // The exact sum of the document, one print message and one poll for job 3, so a byte sent
    // twice or a second poll would show.
    EXPECT_EQ(received.load(), size + printJobMessage(request).size() + jobAttributesMessage(request.uri, 3, "").size());
}

TEST(Print, AStoppedJobEndsAsSentWhenTheWindowPasses) {
    FakePrinter printer;
    printer.script(op::printJob, {accepted});
    printer.script(op::getJobAttributes, {jobState(6, "media-jam-error")});
    TempFile doc("x");
    auto timing = quick();
    timing.window = 2s;
    timing.interval = 40ms;
    auto r = run({"print"}, requestJson(printer.uri(), doc.path), timing);
    EXPECT_EQ(r.status, 0);
    // At least sending, printing, two stopped lines and sent. The loop checks everything between
    // the first two and the last; how many polls fit into 2 s at 40 ms depends on the machine.
    ASSERT_GE(r.lines.size(), 5u);
    for (std::size_t i = 2; i + 1 < r.lines.size(); ++i)
        EXPECT_EQ(r.lines[i], R"({"job":12,"state":"stopped","why":"media-jam-error"})");
    EXPECT_EQ(r.lines.back(), R"({"job":12,"state":"sent"})");
}

TEST(CommandLine, WritesOneErrorLineAndExitsOne) {
    // An empty line means that only the "bad request: " prefix is checked, since the rest is the
    // JSON reader's own wording.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string line;
    } cases[] = {
        {{}, "", R"({"error":"usage: vesk-print discover|info \u003curi\u003e|print"})"},
        {{"info"}, "", R"({"error":"info needs a printer address"})"},
        {{"Info", "ipp://x/"}, "", R"({"error":"unknown command Info"})"},
        {{"info", "lpd://10.0.0.1/q"}, "", R"({"error":"not a printer address: lpd://10.0.0.1/q"})"},
        {{"print"}, "", ""},
        {{"print"}, "[1]", ""},
        {{"print"}, R"({"copies":"two"})", ""},
        {{"print"}, R"({"uri":"ipp://127.0.0.1:1/ipp","file":"/nonexistent/doc.pdf"})",
         R"({"error":"No such file or directory"})"},
    };
    for (const auto &c : cases) {
        auto r = run(c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.input;
        // One line also means that no "sending" came first: in the last case the missing file is
        // reported before that line and before any attempt to reach port 1.
        ASSERT_EQ(r.lines.size(), 1u) << c.input;
        if (c.line.empty())
            EXPECT_TRUE(r.lines[0].starts_with(R"({"error":"bad request: )")) << r.lines[0];
        else
            EXPECT_EQ(r.lines[0], c.line);
    }
}

TEST(CommandLine, AClosedPortCannotBeReached) {
    int port;
    {
        FakePrinter gone;
        // The text after the last colon is the port followed by the path; atoi stops at the slash.
        // The server is gone when the block ends, which leaves a port with no listener.
        port = std::atoi(gone.uri().substr(gone.uri().rfind(':') + 1).c_str());
    }
    for (const std::string &uri : {"ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print",
                                   "ipp://[::1]:" + std::to_string(port) + "/ipp/print"}) {
        auto r = run({"info", uri});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.lines, std::vector<std::string>{R"({"error":"Can't reach the printer. Check it's on and on the same Wi-Fi."})"});
    }
}

// One reply with a trap for most fields. The byte 0xff isn't valid UTF-8 and must come out as the
// replacement character; printer-info wins over printer-name; the open cover wins over the
// printer's own message. A resolution takes nine bytes, so "short" is dropped. The last
// media-supported lies inside a collection, between tags 0x34 and 0x37, and must not join the
// media list.
const std::string fullPrinter = reply(
    0, field(0x41, "printer-info", "Office \xff") + field(0x42, "printer-name", "ignored") +
           field(0x41, "printer-make-and-model", "Acme Jet") + field(0x23, "printer-state", integer(4)) +
           field(0x41, "printer-state-message", "Warming up") + field(0x44, "printer-state-reasons", "media-empty-error") +
           field(0x44, "", "cover-open-warning") + field(0x49, "document-format-supported", "application/pdf") +
           field(0x49, "", "image/jpeg") + field(0x44, "print-color-mode-supported", "monochrome") +
           field(0x44, "", "color") + field(0x44, "sides-supported", "one-sided") +
           field(0x44, "", "two-sided-long-edge") + field(0x44, "media-supported", "iso_a4_210x297mm") +
           field(0x44, "media-default", "iso_a4_210x297mm") + field(0x22, "page-ranges-supported", "\x01") +
           field(0x33, "copies-supported", ippRange(1, 99)) +
           field(0x44, "pwg-raster-document-type-supported", "sgray_8") +
           field(0x32, "pwg-raster-document-resolution-supported", integer(300) + integer(300) + "\x03") +
           field(0x32, "", integer(600) + integer(600) + "\x03") + field(0x32, "", "short") +
           field(0x44, "pwg-raster-document-sheet-back", "rotated") +
           field(0x22, "printer-is-accepting-jobs", std::string("\0", 1)) + field(0x34, "media-col-database", "") +
           field(0x44, "media-supported", "inside") + field(0x37, "", ""));

// Compares whole lines, so the order of the keys counts too. An absent list is null and not an
// empty array, and a printer that doesn't say whether it accepts jobs counts as ready.
TEST(Info, WritesThePrinterDetailsInTheirOrder) {
    struct Case {
        const char *what;
        std::string reply;
        std::string line;
    } cases[] = {
        {"everything", fullPrinter,
         R"({"uri":"URI","name":"Office �","model":"Acme Jet","state":"printing","message":"A cover is open",)"
         R"("formats":["application/pdf","image/jpeg"],"color":true,"duplex":true,"media":["iso_a4_210x297mm"],)"
         R"("mediaDefault":"iso_a4_210x297mm","pageRanges":true,"maxCopies":99,"pwgTypes":["sgray_8"],)"
         R"("pwgResolutions":[300,600],"sheetBack":"rotated","ready":false})"},
        {"nothing", reply(0),
         R"({"uri":"URI","name":"","model":"","state":"","message":"","formats":null,"color":false,"duplex":false,)"
         R"("media":null,"mediaDefault":"","pageRanges":false,"maxCopies":0,"pwgTypes":null,"pwgResolutions":null,)"
         R"("sheetBack":"","ready":true})"},
        {"names fall back to the model, colour to color-supported",
         reply(1, field(0x41, "printer-make-and-model", "M") + field(0x22, "color-supported", "\x01") +
                      field(0x23, "printer-state", integer(5)) + field(0x44, "printer-state-reasons", "offline-report") +
                      field(0x32, "pwg-raster-document-resolution-supported", "8bytes!!")),
         R"({"uri":"URI","name":"M","model":"M","state":"stopped","message":"The printer is offline","formats":null,)"
         R"("color":true,"duplex":false,"media":null,"mediaDefault":"","pageRanges":false,"maxCopies":0,)"
         R"("pwgTypes":null,"pwgResolutions":null,"sheetBack":"","ready":true})"},
    };
    for (const auto &c : cases) {
        FakePrinter printer;
        printer.script(op::getPrinterAttributes, {c.reply});
        auto r = run({"info", printer.uri()});
        std::string expected = c.line;
        // The address is known only once the server exists, so it is put in here. The search minds
        // case and passes over the key "uri".
        expected.replace(expected.find("URI"), 3, printer.uri());
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.lines, std::vector<std::string>{expected}) << c.what;
        ASSERT_EQ(printer.requests.size(), 1u);
        EXPECT_EQ(printer.requests[0], printerAttributesMessage(printer.uri()));
    }
}

TEST(Info, FailuresAreSentences) {
    // The first line needs the R"x( form because its text contains a bracket followed by a quote,
    // which would end a plain raw string. Status 599 has no reason phrase, so the sentence ends at
    // the number.
    struct Case {
        std::string reply;
        std::string line;
    } cases[] = {
        {reply(0x0400), R"x({"error":"the printer refused (status 0x0400)"})x"},
        {"HTTP 404", R"({"error":"the printer answered 404 Not Found"})"},
        {"HTTP 599", R"({"error":"the printer answered 599"})"},
        {std::string("\x02\x00", 2), R"({"error":"the printer sent a short reply"})"},
        {"SILENT", R"({"error":"The printer didn't answer. Check it's on and on the same Wi-Fi."})"},
    };
    for (const auto &c : cases) {
        FakePrinter printer;
        printer.script(op::getPrinterAttributes, {c.reply});
        auto r = run({"info", printer.uri()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.lines, std::vector<std::string>{c.line});
    }
}

TEST(Info, AReplyOver4MiBIsCutAndDecodedAsFarAsItGoes) {
    FakePrinter printer;
    // The model comes first, well inside the 4 MiB that are kept, and 5 MiB of filler follow.
    // Dropping the last byte removes the end tag, so the decoder has to stop because the data runs
    // out.
    std::string big = reply(0, field(0x41, "printer-make-and-model", "Big") +
                                   std::string(5 << 20, '\0'));  // tag 0 group delimiters, skipped
    big.resize(big.size() - 1);
    printer.script(op::getPrinterAttributes, {big});
    auto r = run({"info", printer.uri()});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.lines[0].find(R"("model":"Big")"), std::string::npos);
}

// The same exchange as plain ipp, but over TLS: the address has the ipps scheme and the
// certificate has no issuer to vouch for it, yet the command must succeed.
TEST(Info, IppsTakesASelfSignedCertificate) {
    FakePrinter printer(http::testing::httpsServer(false));
    printer.script(op::getPrinterAttributes, {reply(0, field(0x41, "printer-make-and-model", "Secure"))});
    auto r = run({"info", printer.uri("ipps")});
    EXPECT_EQ(r.status, 0) << (r.lines.empty() ? "" : r.lines[0]);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find(R"("model":"Secure")"), std::string::npos);
}

}  // namespace
}  // namespace vesk::print
