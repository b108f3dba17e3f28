/*
 * Runs ScreenShare against a scripted fake server and checks what it reports. The fixture passes
 * the script and the output paths through environment variables that the child inherits, and
 * stores a snapshot of the properties at each changed(). Tests then compare these snapshots, the
 * recorded arguments and the life of the process. Drawing PINs and parsing event lines are tested
 * without a process.
 */
#include "shell/tools/screen_share.h"

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/tools/share_event.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

using namespace vesk::testing;

namespace {

TEST(ScreenSharePin, FourDigitsWithoutThreeSixesAndEveryOtherNumberDrawn)
{
    // The fixed seed makes the run repeatable. 200000 draws are about 22 for each allowed number,
    // enough for every one to turn up.
    QRandomGenerator seeded(37);
    std::set<int> drawn;
    for (int i = 0; i < 200000; ++i) {
        const QString pin = ScreenShare::drawPin(&seeded);
        ASSERT_EQ(pin.size(), 4) << pin.toStdString();
        ASSERT_FALSE(pin.contains("666")) << pin.toStdString();
        bool number = false;
        const int value = pin.toInt(&number);
        ASSERT_TRUE(number && value >= 1000 && value <= 9999) << pin.toStdString();
        drawn.insert(value);
    }
    // 9000 numbers less the 18 that hold "666" (6660 to 6669, and x666).
    EXPECT_EQ(drawn.size(), 8982u);
    // Both ends of the range, and two numbers with three sixes that aren't side by side, which
    // must be allowed.
    EXPECT_TRUE(drawn.count(1000) && drawn.count(9999) && drawn.count(6656) && drawn.count(6566));
}

// The properties as a listener sees them at one changed(). The PIN is left out because it is
// random.
struct Snapshot {
    bool running;
    QStringList urls;
    int viewers;
    QString error;
    bool operator==(const Snapshot &) const = default;
};

// Lets GoogleTest print readable snapshots when a comparison fails.
std::ostream &operator<<(std::ostream &out, const Snapshot &s)
{
    return out << "{" << s.running << " [" << s.urls.join(",").toStdString() << "] " << s.viewers << " \""
               << s.error.toStdString() << "\"}";
}

// A ScreenShare running testing/fakes/fake_events under the name vesk-share
// in a folder of the test.
class ScreenShareTest : public ::testing::Test {
protected:
    ScreenShareTest()
        : script_("FAKE_EVENTS_SCRIPT", dir_.file("script.json")), argv_("FAKE_EVENTS_ARGV", dir_.file("argv")),
          pid_("FAKE_EVENTS_PID", dir_.file("pid"))
    {
        // The file is only there for its folder, which must exist before the link can be made in
        // it.
        writeFile(dir_.file("bin/.keep"), "");
        // ScreenShare looks for vesk-backup beside the path it is given and doesn't follow the
        // link, so each test decides in its own bin folder whether the tool exists.
        EXPECT_EQ(::symlink(sourcePath("testing/fakes/fake_events").c_str(), dir_.file("bin/vesk-share").c_str()), 0);
    }

    // steps is a JSON array and is written before start(), so the script is in place when the fake
    // server runs. Call it once the environment is set up; an empty program means the linked fake.
    void makeShare(const std::string &steps, const QString &program = {})
    {
        writeFile(dir_.file("script.json"), "{\"steps\": " + steps + "}");
        share_ = std::make_unique<ScreenShare>(program.isEmpty() ? QString::fromStdString(dir_.file("bin/vesk-share"))
                                                                 : program);
        // Recording inside the signal catches states that later ones would overwrite before a test
        // could look.
        QObject::connect(share_.get(), &ScreenShare::changed, [this] {
            snapshots_.push_back({share_->running(), share_->urls(), share_->viewers(), share_->error()});
        });
    }

    // One entry for each start of the fake, from a file with one JSON array a line. A missing file
    // counts as no start, so tests can poll this while the process is coming up.
    std::vector<QStringList> argvs() const
    {
        std::vector<QStringList> found;
        if (!fileExists(dir_.file("argv")))
            return found;
        for (const QString &line : QString::fromStdString(readFile(dir_.file("argv"))).split('\n', Qt::SkipEmptyParts)) {
            QStringList args;
            for (const QJsonValue &arg : QJsonDocument::fromJson(line.toUtf8()).array())
                args.append(arg.toString());
            found.push_back(args);
        }
        return found;
    }
    // std::stoi throws on an empty text, so call this only after the fake is known to have written
    // its number.
    pid_t fakePid() const { return static_cast<pid_t>(std::stoi(readFile(dir_.file("pid")))); }
    bool waitStopped() { return waitUntil([&] { return !share_->running(); }); }

    // Declared first because the members below build their paths from it. Destruction runs the
    // other way, so the share ends before the environment is restored and the folder goes.
    TempDir dir_;
    ScopedEnv script_, argv_, pid_;
    std::unique_ptr<ScreenShare> share_;
    std::vector<Snapshot> snapshots_;
};

struct ArgvCase {
    const char *name;
    const char *port, *width, *height;  // null: unset
    bool backupTool;
    std::vector<QString> expected;  // "PIN" stands for the drawn PIN
};

class ScreenShareArgv : public ScreenShareTest, public ::testing::WithParamInterface<ArgvCase> {};

TEST_P(ScreenShareArgv, StartsTheServerWithItsFlags)
{
    const ArgvCase &c = GetParam();
    // These must be set before start(), which reads them when it builds the command line.
    ScopedEnv port("VESK_SHARE_PORT", c.port), width("SWTFB_WIDTH", c.width), height("SWTFB_HEIGHT", c.height);
    if (c.backupTool)
        writeFile(dir_.file("bin/vesk-backup"), "");
    makeShare(R"([{"hang": true}])");
    share_->start();
    EXPECT_TRUE(share_->running());
    // start() returns before the child has run, so its arguments have to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !argvs().empty(); }));
    QStringList expected;
    // The PIN is random, so the placeholder is replaced by the one this run drew.
    for (const QString &arg : c.expected)
        expected << (arg == "PIN" ? share_->pin() : arg);
    EXPECT_EQ(argvs().front(), expected);
    EXPECT_EQ(share_->pin().size(), 4);
}

// An empty value after -backups appears only where the backup tool is missing. "SetButEmpty" shows
// that an empty port is passed on and not replaced by 8090.
INSTANTIATE_TEST_SUITE_P(
    Flags, ScreenShareArgv,
    ::testing::Values(
        ArgvCase{"Defaults", nullptr, nullptr, nullptr, false,
                 {"-port", "8090", "-pin", "PIN", "-w", "954", "-h", "1696", "-backups", ""}},
        ArgvCase{"FromTheEnvironment", "9123", "1620", "2160", false,
                 {"-port", "9123", "-pin", "PIN", "-w", "1620", "-h", "2160", "-backups", ""}},
        ArgvCase{"WithTheBackupTool", nullptr, "1404", nullptr, true,
                 {"-port", "8090", "-pin", "PIN", "-w", "1404", "-h", "1696"}},
        ArgvCase{"SetButEmpty", "", nullptr, nullptr, true, {"-port", "", "-pin", "PIN", "-w", "954", "-h", "1696"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScreenShareTest, OneChangePerReadBatchAndStopClearsWhatTheServerAnnounced)
{
    // The pauses keep the outputs in separate reads. The first holds three lines yet gives one
    // snapshot, and the lone "uploaded" line gives none, so start() and five announcements make
    // six.
    makeShare(R"([
        {"out": "{\"urls\":[\"http://10.11.99.1:8090\",\"http://192.168.1.5:8090\"]}\n{\"viewers\":2}\n{\"uploaded\":\"a.tar\"}\n"},
        {"sleep": 300}, {"out": "{\"uploaded\":\"b.tar\"}\n"},
        {"sleep": 300}, {"split": "{\"viewers\":3}\n"},
        {"sleep": 300}, {"out": "{\"error\":\"Too many wrong PINs. Try again in a minute.\"}\n"},
        {"sleep": 300}, {"out": "{\"urls\":null}\n"},
        {"sleep": 300}, {"out": "{\"urls\":[\"http://10.11.99.1:8090\"]}\n"},
        {"hang": true}])");
    share_->start();
    const QString pin = share_->pin();
    const QStringList two = {"http://10.11.99.1:8090", "http://192.168.1.5:8090"};
    const QString lockout = "Too many wrong PINs. Try again in a minute.";
    ASSERT_TRUE(waitUntil([&] { return snapshots_.size() >= 6; }));
    std::vector<Snapshot> expected = {
        {true, {}, 0, ""},           {true, two, 2, ""},     {true, two, 3, ""},
        {true, two, 3, lockout},     {true, {}, 3, lockout}, {true, {"http://10.11.99.1:8090"}, 3, lockout},
    };
    EXPECT_EQ(snapshots_, expected);

    const pid_t pid = fakePid();
    share_->stop();
    // stop() clears the addresses and viewers but leaves the error, so the user can still read why
    // sharing went wrong.
    expected.push_back({false, {}, 0, lockout});
    EXPECT_EQ(snapshots_, expected);
    EXPECT_EQ(share_->pin(), pin);
    // Signal 0 only asks whether the process exists. A killed child still counts until its parent
    // has collected it.
    ASSERT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }));
    // Gives a late finished signal the chance to arrive before the snapshots are counted again.
    QCoreApplication::processEvents();
    EXPECT_EQ(snapshots_.size(), expected.size());  // the killed server's end changes nothing
    share_->stop();
    EXPECT_EQ(snapshots_.size(), expected.size());

    // A new run draws a new PIN and clears the error.
    share_->start();
    EXPECT_TRUE(share_->running());
    EXPECT_EQ(share_->error(), "");
}

TEST_F(ScreenShareTest, StartWhileRunningChangesNothing)
{
    makeShare(R"([{"hang": true}])");
    share_->start();
    const QString pin = share_->pin();
    // Without this wait the first start could be recorded late and make the check at the end
    // meaningless.
    ASSERT_TRUE(waitUntil([&] { return !argvs().empty(); }));
    share_->start();
    QCoreApplication::processEvents();
    EXPECT_EQ(share_->pin(), pin);
    EXPECT_EQ(snapshots_.size(), 1u);
    // Waits for a second start that must not come, so this test always spends the full 300
    // milliseconds when it passes.
    EXPECT_FALSE(waitUntil([&] { return argvs().size() > 1; }, 300));
}

struct EndCase {
    const char *name;
    const char *steps;
    QString error;
    QStringList urls;
};

class ScreenShareEnd : public ScreenShareTest, public ::testing::WithParamInterface<EndCase> {};

// The server ends by itself here, so the result comes from processFinished() and not from stop().
TEST_P(ScreenShareEnd, TheServersEndLeavesItsSentence)
{
    makeShare(GetParam().steps);
    share_->start();
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(share_->error(), GetParam().error);
    EXPECT_EQ(share_->urls(), GetParam().urls);
    EXPECT_EQ(share_->viewers(), 0);
    EXPECT_FALSE(snapshots_.back().running);
}

// In "PortBusy" the announced error wins over both the exit code and the error output. "EndedWell"
// writes to the error output too, but exit code 0 keeps it from being shown. In "LastWordsAreRead"
// the addresses outlive the server, while the viewer count of 1 goes back to 0.
INSTANTIATE_TEST_SUITE_P(
    Ends, ScreenShareEnd,
    ::testing::Values(
        EndCase{"PortBusy",
                R"([{"out": "{\"error\":\"Can't share the screen: the port 8090 is in use.\"}\n"}, {"err": "listen: busy\n"}, {"exit": 1}])",
                "Can't share the screen: the port 8090 is in use.", {}},
        EndCase{"FailedWithErrorOutput", R"([{"err": "starting\nbind failed \n\n"}, {"exit": 3}])",
                "Screen sharing stopped: bind failed", {}},
        EndCase{"FailedSilently", R"([{"exit": 2}])", "Screen sharing stopped", {}},
        EndCase{"EndedWell", R"([{"err": "bye\n"}, {"exit": 0}])", "", {}},
        EndCase{"LastWordsAreRead", R"([{"out": "{\"viewers\":1}\n{\"urls\":[\"http://10.11.99.1:8090\"]}\n"}, {"exit": 0}])",
                "", {"http://10.11.99.1:8090"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScreenShareTest, AMissingServerIsReportedAsNotInstalled)
{
    const QString missing = QString::fromStdString(dir_.file("nowhere/vesk-share"));
    // The steps are never read, since no program exists at that path.
    makeShare("[]", missing);
    share_->start();
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(share_->error(), "Screen sharing isn't installed (" + missing + ").");
    EXPECT_FALSE(snapshots_.back().running);
}

TEST_F(ScreenShareTest, ShuttingDownKillsTheServer)
{
    makeShare(R"([{"hang": true}])");
    share_->start();
    // The file can exist before its content is written, so both are checked before the number is
    // read.
    ASSERT_TRUE(waitUntil([&] { return fileExists(dir_.file("pid")) && !readFile(dir_.file("pid")).empty(); }));
    const pid_t pid = fakePid();
    share_.reset();
    // Checked at once, without polling, because the destructor waits for the killed process to
    // finish.
    EXPECT_NE(::kill(pid, 0), 0);
}

// An empty optional means the line didn't carry that key, which differs from a key whose value
// came out as an empty list or 0.
struct EventCase {
    const char *line;
    std::optional<QStringList> urls;
    std::optional<int> viewers;
    std::optional<QString> error;
};

TEST(ShareEvent, ReadsTheThreeKeysAndIgnoresTheRest)
{
    // A known key with a value of the wrong type still counts as present: "urls" as a string gives
    // an empty list and "viewers" as a string gives 0. An array at the top level or broken JSON
    // gives no event.
    const EventCase cases[] = {
        {R"({"urls":["http://a:1","http://b:1"]})", QStringList{"http://a:1", "http://b:1"}, {}, {}},
        {R"({"urls":null})", QStringList{}, {}, {}},
        {R"({"urls":"http://a:1"})", QStringList{}, {}, {}},
        {R"({"viewers":4})", {}, 4, {}},
        {R"({"viewers":"4"})", {}, 0, {}},
        {R"({"error":"No."})", {}, {}, QString("No.")},
        {R"({"uploaded":"x.tar"})", {}, {}, {}},
        {R"(["viewers",4])", {}, {}, {}},
        {"not json", {}, {}, {}},
        {"", {}, {}, {}},
    };
    for (const EventCase &c : cases) {
        const ShareEvent event = parseShareEvent(c.line);
        EXPECT_EQ(event.urls, c.urls) << c.line;
        EXPECT_EQ(event.viewers, c.viewers) << c.line;
        EXPECT_EQ(event.error, c.error) << c.line;
        // The optionals are tested for presence and not for content, so {"urls":null} counts as an
        // event although its list is empty.
        EXPECT_EQ(event.any(), c.urls || c.viewers || c.error) << c.line;
    }
}

}  // namespace
