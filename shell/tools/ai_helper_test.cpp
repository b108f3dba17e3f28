#include "shell/tools/ai_helper.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include "testing/captured_stderr.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

using namespace vesk::testing;

namespace {

// QJsonObject keeps its keys sorted, so expected strings must list them alphabetically: an event
// built as title, start is compared as {"start":...,"title":...}.
std::string json(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact).toStdString();
}

// A helper driven by testing/fakes/fake_ai; every signal lands in events_.
class AiJobTest : public ::testing::Test {
protected:
    AiJobTest() : script_("FAKE_AI_SCRIPT", dir_.file("script.json")), log_("FAKE_AI_LOG", dir_.file("log")) {}

    void makeHelper(const std::string &scenario, const QString &program = {})
    {
        writeFile(dir_.file("script.json"), scenario);
        ai_ = std::make_unique<AiHelper>(
            program.isEmpty() ? QString::fromStdString(sourcePath("testing/fakes/fake_ai")) : program,
            QString::fromStdString(dir_.file("data/ai")), nullptr, QString::fromStdString(dir_.file("config/secret")));
        AiHelper *ai = ai_.get();
        // One list takes the text of the connected signals in order of arrival, so order between
        // different signals can be checked as well as their content.
        auto add = [this](std::string event) { events_.push_back(std::move(event)); };
        QObject::connect(ai, &AiHelper::busyChanged, [add] { add("busy"); });
        QObject::connect(ai, &AiHelper::partial, [add](const QString &q, const QString &a) {
            add("partial " + (q + "|" + a).toStdString());
        });
        QObject::connect(ai, &AiHelper::answered, [add](const QString &q, const QString &a) {
            add("answered " + (q + "|" + a).toStdString());
        });
        QObject::connect(ai, &AiHelper::failed, [add](const QString &code, const QString &error) {
            add("failed " + (code + "|" + error).toStdString());
        });
        QObject::connect(ai, &AiHelper::checked, [add](bool ok, const QString &error) {
            add(std::string("checked ") + (ok ? "true" : "false") + "|" + error.toStdString());
        });
        QObject::connect(ai, &AiHelper::eventRead, [add](const QVariantMap &event) { add("event " + json(event)); });
        QObject::connect(ai, &AiHelper::gameReply, [add](const QString &kind, const QVariantMap &result) {
            add("game " + kind.toStdString() + " " + json(result));
        });
        // The text is tag|candidates|code|error with the candidates joined by commas. A reading of
        // tag a with the one candidate read and no error becomes "ink a|read||".
        QObject::connect(ai, &AiHelper::inkRead,
                         [add](const QStringList &candidates, const QString &code, const QString &error,
                               const QString &tag) {
                             add("ink " + (tag + "|" + candidates.join(',') + "|" + code + "|" + error).toStdString());
                         });
    }

    // The image paths are only passed on as text in the request, so the files needn't exist. A
    // scenario key such as ask:slow selects its steps by mode and text together, which lets two
    // asks in one test behave differently.
    void start(const std::string &mode, const QString &text = QStringLiteral("typed"))
    {
        if (mode == "ask")
            ai_->ask(QStringLiteral("/q.png"), text);
        else if (mode == "check")
            ai_->check();
        else if (mode == "event")
            ai_->readEvent(QStringLiteral("/e.png"), QStringLiteral("Saturday 19 December 2026"));
        else
            ai_->game(QStringLiteral("riddle"), QStringLiteral("/g.png"), text);
    }

    // Until the job has ended and its process object is gone.
    bool waitIdle()
    {
        // Not being busy isn't enough: a cancelled or replaced job stops counting as busy at once,
        // and ink readings never count. Waiting for the QProcess children to go covers those, and
        // relies on the helper being their parent.
        return waitUntil([&] { return !ai_->busy() && ai_->findChildren<QProcess *>().isEmpty(); });
    }

    // The request objects the fake read, one per start.
    std::vector<QJsonObject> requests() const
    {
        std::vector<QJsonObject> found;
        // Before the first process has logged anything there is no file. An empty result then lets
        // a test poll this method until a request appears.
        if (!fileExists(dir_.file("log")))
            return found;
        // A log line is the mode, a space and the request as JSON. For "ink {...}" the space is at
        // 3, so parsing starts at 4, on the brace.
        for (const QByteArray &line : QByteArray::fromStdString(readFile(dir_.file("log"))).split('\n'))
            if (!line.isEmpty())
                found.push_back(QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object());
        return found;
    }

    // Order matters here: the folder must exist before the variables that point into it, and the
    // helper is destroyed before both, so its processes never outlive the fixture's folder and
    // environment.
    TempDir dir_;
    ScopedEnv script_, log_;
    std::unique_ptr<AiHelper> ai_;
    std::vector<std::string> events_;
};

// One scripted job and its outcome. The steps are a JSON array placed under the mode's key;
// partials are the texts expected between the opening and the closing busy change.
struct ReplyCase {
    const char *name;
    const char *mode;
    const char *steps;
    std::vector<std::string> results;  // the signals after the job's closing busyChanged
    std::vector<std::string> partials = {};
};

class AiJobReplies : public AiJobTest, public ::testing::WithParamInterface<ReplyCase> {};

// Builds the full expected list: busy, the partials, busy, then the results. The result comes
// after the closing change, so a receiver that starts another job on it finds the helper free. For
// StreamedAsk that makes five entries, ending in "answered 2+2?|It is 4.".
TEST_P(AiJobReplies, LinesBecomeSignalsAfterTheClosingBusyChange)
{
    const ReplyCase &c = GetParam();
    makeHelper(std::string("{\"") + c.mode + "\": " + c.steps + "}");
    start(c.mode);
    ASSERT_TRUE(ai_->busy());
    ASSERT_TRUE(waitIdle());
    std::vector<std::string> expected{"busy"};
    for (const std::string &p : c.partials)
        expected.push_back("partial " + p);
    expected.push_back("busy");
    expected.insert(expected.end(), c.results.begin(), c.results.end());
    EXPECT_EQ(events_, expected);
}

const char kPartial1[] = R"({"partial":true,"question":"2+2?","answer":"It is"})";
const char kPartial2[] = R"({"partial":true,"question":"2+2?","answer":"It is 4"})";

// Partials are passed on until the first complete line that isn't one; from there lines are held
// and the last decides. Four lines in one read thus give "a|1" and "|2", skip the third and answer
// with the fourth. A last line without a newline still counts. The exit status matters only when
// no usable reply came: a quota refusal with status 4 stays a quota failure, while an empty object
// falls back to the last non-blank error line, and to the status if there is none.
INSTANTIATE_TEST_SUITE_P(
    Cases, AiJobReplies,
    ::testing::Values(
        ReplyCase{"StreamedAsk", "ask",
                  R"([{"out": "{\"partial\":true,\"question\":\"2+2?\",\"answer\":\"It is\"}\n"}, {"sleep": 100},
                      {"out": "{\"partial\":true,\"question\":\"2+2?\",\"answer\":\"It is 4\"}\n"}, {"sleep": 100},
                      {"out": "{\"ok\":true,\"question\":\"2+2?\",\"answer\":\"It is 4.\"}\n"}])",
                  {"answered 2+2?|It is 4."}, {"2+2?|It is", "2+2?|It is 4"}},
        ReplyCase{"FourLinesInOneReadTheLastDecides", "ask",
                  R"([{"out": "{\"partial\":true,\"question\":\"a\",\"answer\":\"1\"}\n{\"partial\":true,\"answer\":\"2\"}\n{\"ok\":true,\"question\":\"third\",\"answer\":\"3\"}\n{\"ok\":true,\"question\":\"fourth\",\"answer\":\"4\"}\n"}])",
                  {"answered fourth|4"}, {"a|1", "|2"}},
        ReplyCase{"FirstLineNotPartialHoldsLaterPartials", "ask",
                  R"([{"out": "{\"note\":1}\n"}, {"sleep": 100},
                      {"out": "{\"partial\":true,\"question\":\"q\",\"answer\":\"late\"}\n"}, {"sleep": 100},
                      {"out": "{\"ok\":true,\"question\":\"q\",\"answer\":\"done\"}"}])",
                  {"answered q|done"}},
        ReplyCase{"PartialSplitOverTwoReadsReportedOnce", "ask",
                  R"([{"split": "{\"partial\":true,\"question\":\"q\",\"answer\":\"half and half\"}\n"},
                      {"out": "{\"ok\":true,\"question\":\"q\",\"answer\":\"whole\"}\n"}])",
                  {"answered q|whole"}, {"q|half and half"}},
        ReplyCase{"EmptyObjectFallsBackToTheLastErrorLine", "ask",
                  R"([{"err": "loading\nno route to the service\n\n"}, {"out": "{}\n"}])",
                  {"failed other|no route to the service"}},
        ReplyCase{"PlainTextWithSilentErrorNamesTheStatus", "game", R"([{"out": "Traceback\n"}])",
                  {"failed other|The AI helper stopped (0)."}},
        ReplyCase{"NoOutputAndAStatus", "event", R"([{"exit": 3}])", {"failed other|The AI helper stopped (3)."}},
        ReplyCase{"RefusalDecidesWhateverTheStatus", "ask",
                  R"([{"out": "{\"ok\":false,\"code\":\"quota\",\"error\":\"The AI service's quota is used up.\"}\n"}, {"exit": 4}])",
                  {"failed quota|The AI service's quota is used up."}},
        ReplyCase{"GameRefusedIsAFailure", "game",
                  R"([{"out": "{\"ok\":false,\"code\":\"unreadable\",\"error\":\"The writing couldn't be read.\"}\n"}])",
                  {"failed unreadable|The writing couldn't be read."}},
        ReplyCase{"GameResultCarriesTheKind", "game",
                  R"([{"out": "{\"ok\":true,\"result\":{\"right\":true,\"word\":\"owl\"}}\n"}])",
                  {R"(game riddle {"right":true,"word":"owl"})"}},
        ReplyCase{"EventRead", "event",
                  R"([{"out": "{\"ok\":true,\"event\":{\"title\":\"Dentist\",\"start\":\"2026-12-21T09:00\"}}\n"}])",
                  {R"(event {"start":"2026-12-21T09:00","title":"Dentist"})"}},
        ReplyCase{"CheckPassedWithAModelAndNoError", "check", R"([{"out": "{\"ok\":true,\"model\":\"m-1\"}\n"}])",
                  {"checked true|"}},
        ReplyCase{"CheckRefused", "check",
                  R"([{"out": "{\"ok\":false,\"code\":\"badkey\",\"error\":\"The key was refused.\"}\n"}])",
                  {"checked false|The key was refused."}},
        ReplyCase{"CheckCrashed", "check", R"([{"err": "Segmentation fault\n"}, {"exit": 139}])",
                  {"checked false|Segmentation fault"}},
        ReplyCase{"CheckWithoutAnyOutput", "check", R"([])", {"checked false|The AI helper stopped (0)."}}),
    [](const auto &info) { return std::string(info.param.name); });

// The first job is replaced once its early partial has arrived, so it is known to be running and
// streaming.
TEST_F(AiJobTest, ANewJobReplacesTheRunningOneSilently)
{
    makeHelper(R"({"ask:slow": [{"out": "{\"partial\":true,\"question\":\"s\",\"answer\":\"early\"}\n"},
                                {"sleep": 400},
                                {"out": "{\"partial\":true,\"question\":\"s\",\"answer\":\"late\"}\n{\"ok\":true,\"question\":\"s\",\"answer\":\"slow\"}\n"}],
                   "ask:quick": [{"out": "{\"ok\":true,\"question\":\"k\",\"answer\":\"quick\"}\n"}]})");
    start("ask", QStringLiteral("slow"));
    ASSERT_TRUE(waitUntil([&] { return events_.size() == 2; }));
    start("ask", QStringLiteral("quick"));
    // Compared without waiting: the old job's closing change and the new job's opening one are
    // both emitted inside ask().
    EXPECT_EQ(events_, (std::vector<std::string>{"busy", "partial s|early", "busy", "busy"}));
    ASSERT_TRUE(waitIdle());
    // Outlasts the slow script's 400 ms sleep, so its late partial and its answer would show up
    // here if they were still passed on.
    settle(600);
    EXPECT_EQ(events_, (std::vector<std::string>{"busy", "partial s|early", "busy", "busy", "busy", "answered k|quick"}));
}

// Cancelling is also tried with no job, before the first and after the last, where it must not
// emit a busy change.
TEST_F(AiJobTest, CancelEndsTheJobWithoutAResult)
{
    makeHelper(R"({"ask": [{"sleep": 300}, {"out": "{\"ok\":true,\"answer\":\"too late\"}\n"}]})");
    ai_->cancel();
    EXPECT_TRUE(events_.empty());
    start("ask");
    // Waits until the process has read its request, so the cancel hits a running job and not one
    // still starting.
    ASSERT_TRUE(waitUntil([&] { return requests().size() == 1; }));
    ai_->cancel();
    EXPECT_FALSE(ai_->busy());
    ASSERT_TRUE(waitIdle());
    settle(500);
    EXPECT_EQ(events_, (std::vector<std::string>{"busy", "busy"}));
    ai_->cancel();
    EXPECT_EQ(events_.size(), 2u);
}

// Each mode must give exactly one failure, after both busy changes. A check reports it through
// checked, the others through failed with the code other.
TEST_F(AiJobTest, AMissingProgramIsReportedPerMode)
{
    const QString missing = QString::fromStdString(dir_.file("bin/vesk-ai"));
    makeHelper("{}", missing);
    const std::string text = "The AI helper isn't installed (" + missing.toStdString() + ").";
    for (const char *mode : {"ask", "check", "event", "game"}) {
        events_.clear();
        start(mode);
        ASSERT_TRUE(waitIdle()) << mode;
        // Leaves time for a second report of the same failure, which the exact comparison would
        // then catch.
        settle(50);
        const std::string result = std::string(mode) == "check" ? "checked false|" + text : "failed other|" + text;
        EXPECT_EQ(events_, (std::vector<std::string>{"busy", "busy", result})) << mode;
    }
}

// Sends nine requests in three rounds: four modes without settings, the same four with them, then
// one ask after the service was cleared. The jobs have no scripted steps, so their results are
// ignored and only the log counts.
TEST_F(AiJobTest, EachModeSendsItsMembersAndTheSettings)
{
    makeHelper("{}");
    struct Sent {
        const char *mode;
        QVariantMap members;
    };
    // There is no model member here on purpose: an empty model is left out of the request, while
    // an empty key, base or reasoning is sent as an empty string.
    const QVariantMap unset{{"key", ""}, {"base", ""}, {"reasoning", ""}};
    const std::vector<Sent> table{
        {"ask", {{"image", "/q.png"}, {"text", "typed"}}},
        {"check", {}},
        {"event", {{"image", "/e.png"}, {"today", "Saturday 19 December 2026"}}},
        {"game", {{"game", "riddle"}, {"image", "/g.png"}, {"text", "typed"}}},
    };
    for (const Sent &sent : table) {
        start(sent.mode);
        // Waiting between starts keeps the log in table order; a second start would otherwise
        // replace the job before its request was read.
        ASSERT_TRUE(waitIdle());
    }
    // Whitespace is removed inside the key as well as around it, so this pasted text is sent as
    // sk-ant42.
    ai_->setKey(QStringLiteral(" sk-ant\n 42 "));
    ai_->setService(QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("m-1"), QStringLiteral("low"));
    for (const Sent &sent : table) {
        start(sent.mode);
        ASSERT_TRUE(waitIdle());
    }
    // Clears the service but not the key, which the ninth request must still carry.
    ai_->setService({}, {}, {});
    start("ask");
    ASSERT_TRUE(waitIdle());

    const std::vector<QJsonObject> got = requests();
    ASSERT_EQ(got.size(), 9u);
    const QVariantMap set{{"key", "sk-ant42"}, {"base", "http://127.0.0.1:8080"}, {"reasoning", "low"}, {"model", "m-1"}};
    // Request i is the mode without settings and i + 4 the same mode with them; index 8 is the
    // last ask.
    for (size_t i = 0; i < table.size(); ++i) {
        QVariantMap bare = table[i].members;
        bare.insert(unset);
        EXPECT_EQ(got[i].toVariantMap(), bare) << table[i].mode;
        QVariantMap withSettings = table[i].members;
        withSettings.insert(set);
        EXPECT_EQ(got[i + 4].toVariantMap(), withSettings) << table[i].mode;
    }
    QVariantMap keyOnly = table[0].members;
    keyOnly.insert({{"key", "sk-ant42"}, {"base", ""}, {"reasoning", ""}});
    EXPECT_EQ(got[8].toVariantMap(), keyOnly);
}

// The script hangs, so only the helper's destruction can end the job. The list must hold just the
// opening busy change, with no closing one and no failure.
TEST_F(AiJobTest, DestroyingTheHelperEndsItsJobWithoutSignals)
{
    makeHelper(R"({"ask": [{"hang": true}]})");
    start("ask");
    ASSERT_TRUE(waitUntil([&] { return requests().size() == 1; }));
    ai_.reset();
    settle(100);
    EXPECT_EQ(events_, std::vector<std::string>{"busy"});
}

// A stroke is a flat list of x and y in turn: the first has the points (10.5, 10.4) and (12, 11),
// the second the single point (20, 20).
const QVariantList kTwoStrokes{QVariantList{10.5, 10.4, 12, 11}, QVariantList{20, 20}};

struct InkCase {
    const char *name;
    const char *steps;
    const char *event;  // after "ink tag|"
};

class AiInkReplies : public AiJobTest, public ::testing::WithParamInterface<InkCase> {};

// A reading runs beside the job, so busy stays false and no busy change may appear in the list.
TEST_P(AiInkReplies, TheLastLineBecomesOneReadingAndTheJobIsUntouched)
{
    makeHelper(std::string(R"({"ink": )") + GetParam().steps + "}");
    ai_->readInk(kTwoStrokes, 400, 300, QStringLiteral("tag"));
    EXPECT_FALSE(ai_->busy());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(events_, std::vector<std::string>{std::string("ink tag|") + GetParam().event});
}

// A candidate that isn't a string becomes an empty one, hence the comma after hallo. Only a
// boolean ok counts as success; the string "true" is treated as no reply. Unlike a job, a crashed
// reading names its status and not the error output: boom doesn't appear.
INSTANTIATE_TEST_SUITE_P(
    Cases, AiInkReplies,
    ::testing::Values(
        InkCase{"Candidates", R"([{"out": "{\"ok\":true,\"candidates\":[\"hello\",\"hallo\",3]}\n"}])",
                "hello,hallo,||"},
        InkCase{"EarlierLinesDoNotCount",
                R"([{"out": "{\"ok\":true,\"candidates\":[\"no\"]}\n{\"ok\":false,\"code\":\"offline\",\"error\":\"No connection.\"}"}])",
                "|offline|No connection."},
        InkCase{"FailureWithoutCode", R"([{"out": "{\"ok\":false,\"error\":\"Nothing was read.\"}\n"}])",
                "|other|Nothing was read."},
        InkCase{"OkThatIsNotABoolean", R"([{"out": "{\"ok\":\"true\",\"candidates\":[\"x\"]}\n"}])",
                "|other|The handwriting reader stopped (0)."},
        InkCase{"Crash", R"([{"err": "boom\n"}, {"exit": 2}])", "|other|The handwriting reader stopped (2)."}),
    [](const auto &info) { return std::string(info.param.name); });

// A key and a service are set first to show that neither reaches the request, and that the key's
// digits stay out of the error output.
TEST_F(AiJobTest, AReadingSendsStrokesAndSizeButNoSettings)
{
    makeHelper(R"({"ink": [{"out": "{\"ok\":true,\"candidates\":[]}\n"}]})");
    ai_->setKey(QStringLiteral("sk-0123456789"));
    ai_->setService(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("m"), QStringLiteral("low"));
    CapturedStderr err;
    ai_->readInk(kTwoStrokes, 400, 300, QStringLiteral("word"));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(requests().size(), 1u);
    // Each stroke is sent as x values, y values and times. Coordinates are rounded, 10.5 to 11 and
    // 10.4 to 10. The times are made up, since the input has none: points are 10 apart, and the
    // second stroke starts at 320, 310 after the first one's last point.
    EXPECT_EQ(QJsonDocument(requests()[0]).toJson(QJsonDocument::Compact).toStdString(),
              R"({"h":300,"ink":[[[11,12],[10,11],[0,10]],[[20],[20],[320]]],"lang":"en","w":400})");
    EXPECT_EQ(readFile(dir_.file("log")).rfind("ink ", 0), 0u);
    const std::vector<std::string> lines = taggedLines(err.text(), "[vesk] ink: ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "reading 2 strokes online (word)");
    EXPECT_EQ(lines[1].rfind("answer after ", 0), 0u);
    EXPECT_NE(lines[1].find(R"( ms: {"ok":true,"candidates":[]})"), std::string::npos);
    EXPECT_EQ(err.text().find("0123456789"), std::string::npos);
}

// Three tags run at once, the empty tag being one of its own. Replacing a and the empty tag must
// leave b alone.
TEST_F(AiJobTest, ANewReadingOfATagReplacesTheRunningOneOnly)
{
    makeHelper(R"({"ink": [{"sleep": 300}, {"out": "{\"ok\":true,\"candidates\":[\"read\"]}\n"}]})");
    CapturedStderr err;
    ai_->readInk(kTwoStrokes, 10, 10, QStringLiteral("a"));
    ai_->readInk(kTwoStrokes, 10, 10, QStringLiteral("b"));
    ai_->readInk(kTwoStrokes, 10, 10);
    ASSERT_TRUE(waitUntil([&] { return requests().size() == 3; }));
    // Cancel ends the job only; the readings must go on, or b would be missing below.
    ai_->cancel();
    ai_->readInk(kTwoStrokes, 10, 10, QStringLiteral("a"));
    ai_->readInk(kTwoStrokes, 10, 10);
    ASSERT_TRUE(waitIdle());
    std::vector<std::string> sorted = events_;
    // The processes finish in no fixed order, so the list is sorted before comparing.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"ink a|read||", "ink b|read||", "ink |read||"}));
    const std::string text = err.text();
    // The two replaced readings give no signal but still leave a log line marked as no longer
    // wanted, one for a and one for the empty tag.
    size_t unwanted = 0;
    for (size_t at = text.find(" (no longer wanted): "); at != std::string::npos;
         at = text.find(" (no longer wanted): ", at + 1))
        ++unwanted;
    EXPECT_EQ(unwanted, 2u);
}

// A reading's start failure arrives as its own inkRead with its tag, no candidates and the code
// other, not through failed.
TEST_F(AiJobTest, AReadingThatCannotStartNamesTheProgram)
{
    const QString missing = QString::fromStdString(dir_.file("bin/vesk-ai"));
    makeHelper("{}", missing);
    ai_->readInk(kTwoStrokes, 10, 10, QStringLiteral("t"));
    ASSERT_TRUE(waitIdle());
    settle(50);
    EXPECT_EQ(events_, std::vector<std::string>{"ink t||other|The AI helper isn't installed (" + missing.toStdString() + ")."});
}

}  // namespace
