/*
 * Runs the client against a scripted fake engine, and at the end against the real mail program.
 * Each fixture test writes a scenario file, makes requests, and then looks at two records: the
 * signals collected in events_ and the log the fake engine writes about its starts and the lines
 * it got. The log shows what was sent and how often, which the signals alone cannot. Restart
 * timing hangs on now_, which the tests set by hand, while processes and pipes are real and have
 * to be waited for.
 */
#include "shell/tools/mail_engine.h"

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include "testing/captured_stderr.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

using namespace vesk::testing;

namespace {

// One received signal. Both kinds go into the same list, so their order can be checked; error
// stays empty for finished.
struct Event {
    int id;
    bool finished;  // false: a reply
    bool ok;
    QString error;
};

// An engine driven by testing/fakes/fake_engine with a scenario of the test.
class MailEngineTest : public ::testing::Test {
protected:
    // startEngine copies the environment of the test process, which is how these paths reach the
    // fake engine.
    MailEngineTest()
        : script_("FAKE_ENGINE_SCRIPT", dir_.file("script.json")), log_("FAKE_ENGINE_LOG", dir_.file("log")),
          seen_("FAKE_ENGINE_SEEN", dir_.file("seen"))
    {
    }

    // Starts no process yet; that happens with the first request. An empty program stands for the
    // fake engine.
    void makeEngine(const std::string &scenario, const QString &program = {})
    {
        writeFile(dir_.file("script.json"), scenario);
        engine_ = std::make_unique<MailEngine>(
            program.isEmpty() ? QString::fromStdString(sourcePath("testing/fakes/fake_engine")) : program,
            QString::fromStdString(dir_.file("store")));
        // The clock reads now_ at each call, so a test moves the restart window by assigning to
        // it, without waiting.
        engine_->setClock([this] { return now_; });
        QObject::connect(engine_.get(), &MailEngine::reply, [this](int id, const QVariantMap &data) {
            // A reply without an "ok" or "error" key is recorded as false and an empty string.
            events_.push_back({id, false, data.value("ok").toBool(), data.value("error").toString()});
        });
        QObject::connect(engine_.get(), &MailEngine::finished,
                         [this](int id, bool ok) { events_.push_back({id, true, ok, {}}); });
    }

    bool isFinished(int id) const
    {
        for (const Event &event : events_)
            if (event.id == id && event.finished)
                return true;
        return false;
    }
    bool waitFinished(int id) { return waitUntil([&] { return isFinished(id); }); }
    std::vector<Event> eventsOf(int id) const
    {
        std::vector<Event> found;
        for (const Event &event : events_)
            if (event.id == id)
                found.push_back(event);
        return found;
    }
    // Until the log file exists it counts as empty, so polling may begin before the engine is up.
    std::string log() const { return fileExists(dir_.file("log")) ? readFile(dir_.file("log")) : std::string(); }
    // Counts over the whole log, which spans the engines of a test, so a repeated line counts
    // twice.
    int count(const std::string &text) const
    {
        const std::string all = log();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
    // Satisfied by more than the given number too; tests that need an exact number check count()
    // afterwards.
    bool waitLogged(const std::string &text, int times = 1)
    {
        return waitUntil([&] { return count(text) >= times; });
    }

    // Declared first because the paths below are built from it, and destroyed after the engine
    // that uses the folder.
    TempDir dir_;
    ScopedEnv script_, log_, seen_;
    std::unique_ptr<MailEngine> engine_;
    std::vector<Event> events_;
    // Far above zero, so the first stop, measured against a windowStart_ of 0, opens a window of
    // its own.
    qint64 now_ = 1'700'000'000'000;
};

TEST_F(MailEngineTest, WritesOneLinePerRequestToOneEngineInTheObjectsFolder)
{
    // An empty list of steps means that no answer comes, which keeps "hold" pending to the end of
    // the test.
    makeEngine(R"({"answers": {"hold": []}})");
    CapturedStderr err;
    EXPECT_EQ(engine_->request({"list", "work", "INBOX"}), 1);
    EXPECT_EQ(engine_->request({"send", "work"}, "To: a@b\n\nhé"), 2);
    EXPECT_EQ(engine_->request({}), 3);
    EXPECT_EQ(engine_->request({"hold"}, QString()), 4);
    // "hold" is written last, so once it is in the log the three lines before it are there as
    // well.
    ASSERT_TRUE(waitLogged("\"hold\""));
    EXPECT_EQ(count("start "), 1);
    EXPECT_EQ(count("start " + std::to_string(engine_->process()->processId()) + " serve dir=" + dir_.file("store")), 1);
    // QJsonObject writes its keys in sorted order, which puts args before id and input after it.
    EXPECT_EQ(count("{\"args\":[\"list\",\"work\",\"INBOX\"],\"id\":1}\n"), 1);
    EXPECT_EQ(count("{\"args\":[\"send\",\"work\"],\"id\":2,\"input\":\"To: a@b\\n\\nhé\"}\n"), 1);
    EXPECT_EQ(count("{\"args\":[],\"id\":3}\n"), 1);
    EXPECT_EQ(count("{\"args\":[\"hold\"],\"id\":4}\n"), 1);
    // The "hold" request passes an empty input and the others pass none; the key appears for
    // "send" alone.
    EXPECT_EQ(count("input"), 1);
    // The empty entry belongs to the third request, which has no command to name.
    EXPECT_EQ(taggedLines(err.text(), "[mail] "), (std::vector<std::string>{"list", "send", "", "hold"}));
    EXPECT_TRUE(waitFinished(1) && waitFinished(2) && waitFinished(3));
    // Requests 1 to 3 have finished; "hold" remains.
    EXPECT_EQ(engine_->running(), 1);
}

// replies is the number of reply signals expected before the one finished signal, and ok is what
// that signal must carry.
struct AnswerCase {
    const char *name;
    const char *steps;  // the answer of command "t", $ID its id
    int replies;
    bool ok;
};

class MailEngineAnswers : public MailEngineTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MailEngineAnswers, OnlyUsableLinesOfPendingIdsBecomeSignals)
{
    makeEngine(std::string(R"({"answers": {"t": )") + GetParam().steps + "}}");
    const int id = engine_->request({"t"});
    ASSERT_TRUE(waitFinished(id));
    // A line after the final one, and the next request's answer, prove the
    // dropped lines did not linger.
    const int next = engine_->request({"other"});
    ASSERT_TRUE(waitFinished(next));
    const std::vector<Event> got = eventsOf(id);
    // The extra one is the finished signal, which must come last and once.
    ASSERT_EQ(got.size(), size_t(GetParam().replies + 1));
    for (int i = 0; i < GetParam().replies; ++i)
        EXPECT_FALSE(got[i].finished);
    EXPECT_TRUE(got.back().finished);
    EXPECT_EQ(got.back().ok, GetParam().ok);
    // One reply and one finished: nothing left over from the first request was counted for this
    // id.
    EXPECT_EQ(eventsOf(next).size(), 2u);
}

// A final line without "ok" counts as a failure. In the last case the first step sends data that
// is no object, an id as a string or a fraction, an unknown id, a missing id and text that is no
// JSON object; none may end the request. Its second step ends it with ok true and then sends more
// data and a second end with ok false, which must change nothing, so one reply and true remain.
INSTANTIATE_TEST_SUITE_P(
    Lines, MailEngineAnswers,
    ::testing::Values(
        AnswerCase{"CrLf", R"([{"out": "{\"id\":$ID,\"data\":{\"ok\":true}}\r\n\r\n{\"id\":$ID,\"done\":true,\"ok\":true}\r\n"}])", 1, true},
        AnswerCase{"SplitAcrossWrites", R"([{"split": "{\"id\":$ID,\"data\":{\"ok\":true,\"step\":\"fetch\"}}\n"},
                   {"split": "{\"id\":$ID,\"data\":{\"ok\":true}}\n{\"id\":$ID,\"done\":true,\"ok\":true}\n"}])", 2, true},
        AnswerCase{"DoneWithoutOk", R"([{"out": "{\"id\":$ID,\"done\":true}\n"}])", 0, false},
        AnswerCase{"DoneNotOk", R"([{"out": "{\"id\":$ID,\"data\":{\"ok\":false,\"error\":\"No.\"}}\n{\"id\":$ID,\"done\":true,\"ok\":false}\n"}])", 1, false},
        AnswerCase{"UnusableLinesDropped", R"([{"out": "{\"id\":$ID,\"data\":[1,2]}\n{\"id\":$ID}\n{\"id\":\"$ID\",\"done\":true}\nnot json\n[1]\n{\"id\":$ID.5,\"done\":true}\n{\"id\":999,\"done\":true}\n{\"data\":{\"ok\":true}}\n   \n"},
                   {"out": "{\"id\":$ID,\"data\":{\"ok\":true}}\n{\"id\":$ID,\"done\":true,\"ok\":true}\n{\"id\":$ID,\"data\":{\"ok\":true}}\n{\"id\":$ID,\"done\":true,\"ok\":false}\n"}])", 1, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MailEngineTest, CancelIsWrittenOnlyForAPendingId)
{
    // The sleep keeps the request pending while the cancel line is written.
    makeEngine(R"({"answers": {"slow": [{"sleep": 300}, {"out": "{\"id\":$ID,\"done\":true,\"ok\":true}\n"}]}})");
    const int id = engine_->request({"slow"});
    engine_->cancel(id);
    // An id that was never given out writes nothing, and neither does the finished one further
    // down.
    engine_->cancel(999);
    ASSERT_TRUE(waitFinished(id));
    engine_->cancel(id);
    // Input is read in order, so an answer to this later request shows that any cancel line before
    // it would be in the log by now.
    const int next = engine_->request({"other"});
    ASSERT_TRUE(waitFinished(next));
    EXPECT_EQ(count("{\"cancel\":" + std::to_string(id) + "}\n"), 1);
    EXPECT_EQ(count("cancel"), 1);
}

// Three engines take part. The first dies on read, which is sent again. The second dies on boom:
// read has had its repeat and send and boom are not repeatable, so these three fail, while sync
// goes on to the third. That one dies on boom2, when sync has had its repeat too, and no fourth is
// started.
TEST_F(MailEngineTest, ACrashRepeatsRepeatableRequestsOnceWithTheirIds)
{
    // The first engine dies on read; the second holds the repeated read, a
    // sync and a send, and dies on boom.
    makeEngine(R"({"crashFirst": ["read", "boom", "boom2"], "crashCode": 3,
                   "answers": {"read": [], "sync": [], "send": []}})");
    CapturedStderr err;
    const int read = engine_->request({"read", "a", "INBOX", "7"});
    // Waits for the second copy of the line with the same id, which can only come from the
    // restarted engine.
    ASSERT_TRUE(waitLogged("{\"args\":[\"read\",\"a\",\"INBOX\",\"7\"],\"id\":1}", 2));
    EXPECT_EQ(count("start "), 2);
    const int sync = engine_->request({"sync", "a", "INBOX"});
    const int send = engine_->request({"send", "a"}, "body");
    const int boom = engine_->request({"boom"});
    ASSERT_TRUE(waitFinished(read) && waitFinished(send) && waitFinished(boom));
    ASSERT_TRUE(waitLogged("{\"args\":[\"sync\",\"a\",\"INBOX\"],\"id\":2}", 2));
    EXPECT_EQ(count("start "), 3);
    EXPECT_FALSE(isFinished(sync));
    // Each failed request gets a reply with the sentence for the user first and then finished with
    // false.
    for (int id : {read, send, boom}) {
        const std::vector<Event> got = eventsOf(id);
        ASSERT_EQ(got.size(), 2u) << id;
        EXPECT_FALSE(got[0].finished);
        EXPECT_EQ(got[0].error, "The mail engine stopped. Try again.");
        EXPECT_TRUE(got[1].finished);
        EXPECT_FALSE(got[1].ok);
    }
    EXPECT_EQ(count("\"read\""), 2);
    // Sent once: a send whose outcome is unknown must not run again.
    EXPECT_EQ(count("\"send\""), 1);
    EXPECT_EQ(engine_->running(), 1);

    // sync was repeated once; the next crash fails it, and no engine is left.
    const int boom2 = engine_->request({"boom2"});
    ASSERT_TRUE(waitFinished(sync) && waitFinished(boom2));
    EXPECT_EQ(eventsOf(sync).front().error, "The mail engine stopped. Try again.");
    EXPECT_EQ(count("\"sync\""), 2);
    EXPECT_EQ(engine_->running(), 0);
    EXPECT_EQ(engine_->process(), nullptr);

    // The command name is logged when a request is made and not when it is repeated, so read and
    // sync appear once each. The last stop has no restart line after it.
    const std::vector<std::string> expected = {
        "read", "engine stopped (3)", "restarting the engine, repeating 1 action(s)",
        "sync", "send", "boom", "engine stopped (3)", "restarting the engine, repeating 1 action(s)",
        "boom2", "engine stopped (3)"};
    EXPECT_EQ(taggedLines(err.text(), "[mail] "), expected);
}

TEST_F(MailEngineTest, ExactlyTheNineRepeatableCommandsAreSentAgain)
{
    struct Command {
        QStringList args;
        bool repeated;
    };
    // "List" shows that case matters and "set-replies" that the whole name must match; the empty
    // list has no command at all. "boom" stands last so that the others are pending when the
    // engine dies.
    const std::vector<Command> commands = {
        {{"list", "a"}, true},           {{"sync", "a", "INBOX"}, true}, {{"read", "a", "INBOX", "3"}, true},
        {{"unread"}, true},              {{"search", "a", "INBOX", "x"}, true}, {{"prefetch", "a", "INBOX"}, true},
        {{"accounts"}, true},            {{"replies"}, true},             {{"seen", "a", "INBOX", "3"}, true},
        {{"send", "a"}, false},          {{"set-replies"}, false},        {{"List", "a"}, false},
        {{"delete", "a", "INBOX", "3"}, false}, {{}, false},              {{"boom"}, false},
    };
    std::string answers;
    for (const Command &command : commands)
        if (command.args.value(0) != "boom")
            answers += (answers.empty() ? "\"" : ", \"") + command.args.value(0).toStdString() + "\": []";
    makeEngine(R"({"crashFirst": ["boom"], "answers": {)" + answers + "}}");
    CapturedStderr err;
    std::vector<int> ids;
    for (const Command &command : commands)
        ids.push_back(engine_->request(command.args));
    ASSERT_TRUE(waitFinished(ids.back()));
    // "seen" is the last of the repeated commands, so its second copy means that the eight before
    // it have been written again too.
    ASSERT_TRUE(waitUntil([&] { return count("start ") == 2 && count("\"seen\"") == 2; }));
    for (size_t i = 0; i < commands.size(); ++i) {
        // The closing brace keeps id 1 from matching id 10; it follows the id directly because
        // these requests have no input.
        const std::string line = "\"id\":" + std::to_string(ids[i]) + "}";
        if (commands[i].repeated) {
            EXPECT_EQ(count(line), 2) << i;
            EXPECT_FALSE(isFinished(ids[i])) << i;
        } else {
            EXPECT_EQ(count(line), 1) << i;
            ASSERT_EQ(eventsOf(ids[i]).size(), 2u) << i;
            EXPECT_EQ(eventsOf(ids[i]).front().error, "The mail engine stopped. Try again.") << i;
        }
    }
    EXPECT_EQ(engine_->running(), 9);
    // One restart carries the nine requests together and uses up one of the three in the window.
    EXPECT_EQ(taggedLines(err.text(), "[mail] restarting"), std::vector<std::string>{" the engine, repeating 9 action(s)"});
    // Ids go on after the restart.
    EXPECT_EQ(engine_->request({"accounts"}), ids.back() + 1);
}

// The two lists run side by side: repeated[i] tells whether the list request made before stops[i]
// is sent again.
struct WindowCase {
    const char *name;
    std::vector<qint64> stops;  // ms after the first stop
    std::vector<bool> repeated;
};

class MailEngineWindow : public MailEngineTest, public ::testing::WithParamInterface<WindowCase> {};

// Each round makes a list request that stays pending and a boom that kills the engine. The list of
// the round before has had its repeat, so it fails at this stop and just the new one is a
// candidate.
TEST_P(MailEngineWindow, AtMostThreeRestartsWithRepeatsPerMinute)
{
    makeEngine(R"({"crashFirst": ["boom"], "crashCode": 5, "answers": {"list": []}})");
    const qint64 first = now_;
    for (size_t round = 0; round < GetParam().stops.size(); ++round) {
        // Set before the requests, so the stop they cause is measured at this time.
        now_ = first + GetParam().stops[round];
        const int list = engine_->request({"list", "a"});
        const int boom = engine_->request({"boom"});
        ASSERT_TRUE(waitFinished(boom)) << round;
        // Holds the id of this round, so copies from earlier rounds are not counted.
        const std::string line = "{\"args\":[\"list\",\"a\"],\"id\":" + std::to_string(list) + "}";
        if (GetParam().repeated[round]) {
            ASSERT_TRUE(waitLogged(line, 2)) << round;
            EXPECT_FALSE(isFinished(list)) << round;
        } else {
            EXPECT_TRUE(isFinished(list)) << round;
            EXPECT_EQ(eventsOf(list).front().error, "The mail engine stopped. Try again.") << round;
            // Without a repeat no new engine is started.
            EXPECT_EQ(engine_->process(), nullptr) << round;
        }
    }
}

// The first stop opens the window at 0. Stops at 0, 10 and 20 use the three restarts, so one at
// 59999 or 60000 fails, while 60001 opens a new window. In the last case 60001, 60002 and 60003
// use up the second window and 60004 fails.
INSTANTIATE_TEST_SUITE_P(
    Stops, MailEngineWindow,
    ::testing::Values(WindowCase{"FourthInsideTheWindowFails", {0, 10, 20, 59999}, {true, true, true, false}},
                      WindowCase{"AtTheWindowsEndStillInside", {0, 10, 20, 60000}, {true, true, true, false}},
                      WindowCase{"AfterTheWindowRepeatsAgain", {0, 10, 20, 60001, 60002}, {true, true, true, true, true}},
                      WindowCase{"NewWindowHasItsOwnBudget",
                                 {0, 60001, 60002, 60003, 60004},
                                 {true, true, true, true, false}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MailEngineTest, AStaleEnginesFinishChangesNothing)
{
    makeEngine(R"({"answers": {"list": []}})");
    CapturedStderr err;
    const int list = engine_->request({"list", "a"});
    ASSERT_TRUE(waitLogged("\"list\""));
    QProcess *current = engine_->process();
    // Never started and without a parent; engineStopped takes care of deleting it.
    auto *stale = new QProcess;
    engine_->engineStopped(stale, 9);
    // Gives a restart or a failure signal, had one been queued, the chance to show before the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(engine_->process(), current);
    EXPECT_EQ(engine_->running(), 1);
    EXPECT_TRUE(eventsOf(list).empty());
    // The pending request was not sent a second time to the current engine.
    EXPECT_EQ(count("\"list\""), 1);
    EXPECT_EQ(taggedLines(err.text(), "[mail] "), (std::vector<std::string>{"list", "engine stopped (9)"}));
}

TEST_F(MailEngineTest, AnEngineThatEndsIdleOnlyLogsAndTheNextRequestStartsAnother)
{
    // The engine finishes its request first, then writes to its error output and exits with 4, so
    // nothing is pending when it stops.
    makeEngine(R"({"answers": {"bye": [{"out": "{\"id\":$ID,\"done\":true,\"ok\":true}\n"}, {"err": "  closing\nnow \n"}, {"exit": 4}]}})");
    CapturedStderr err;
    const int bye = engine_->request({"bye"});
    ASSERT_TRUE(waitFinished(bye));
    // process() turns null in engineStopped; a request made earlier could still be written to the
    // dying engine.
    ASSERT_TRUE(waitUntil([&] { return engine_->process() == nullptr; }));
    const int next = engine_->request({"list"});
    EXPECT_EQ(next, bye + 1);
    ASSERT_TRUE(waitFinished(next));
    EXPECT_EQ(count("start "), 2);
    // Just the finished signal: the stop adds no failure to a request that is already done.
    EXPECT_EQ(eventsOf(bye).size(), 1u);
    // The error text is trimmed and printed in one go, so its first line alone carries the tag;
    // the check below looks for both lines.
    EXPECT_EQ(taggedLines(err.text(), "[mail] "),
              (std::vector<std::string>{"bye", "closing", "engine stopped (4)", "list"}));
    EXPECT_NE(err.text().find("[mail] closing\nnow\n"), std::string::npos);
}

TEST_F(MailEngineTest, AMissingProgramFailsEveryRequest)
{
    // Nothing exists at this path, so the failure arrives through startFailed and not through
    // engineStopped.
    makeEngine("{}", QString::fromStdString(dir_.file("no-such-engine")));
    EXPECT_FALSE(engine_->available());
    // A request is accepted and gets an id even so; the failure is reported through the signals.
    const int id = engine_->request({"list"});
    ASSERT_TRUE(waitFinished(id));
    const std::vector<Event> got = eventsOf(id);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].error, "The mail engine couldn't start");
    EXPECT_FALSE(got[1].ok);
    EXPECT_EQ(engine_->process(), nullptr);

    writeFile(dir_.file("not-executable"), "#!/bin/sh\n");
    // The file exists but may not be run; available() needs both.
    EXPECT_FALSE(MailEngine(QString::fromStdString(dir_.file("not-executable")), {}).available());
    EXPECT_TRUE(MailEngine(QString::fromStdString(sourcePath("testing/fakes/fake_engine")), {}).available());
}

// atEnd holds the fake engine's steps for the end of its input, and killed tells whether the full
// wait must have passed.
struct CloseCase {
    const char *name;
    const char *atEnd;
    bool killed;
};

class MailEngineClose : public MailEngineTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MailEngineClose, DestructionClosesInputThenKillsAfterTheWait)
{
    makeEngine(std::string(R"({"answers": {"hold": []}, "atEnd": )") + GetParam().atEnd + "}");
    engine_->request({"hold"});
    ASSERT_TRUE(waitLogged("\"hold\""));
    // Read before the reset, because the process object is destroyed together with the engine.
    const qint64 pid = engine_->process()->processId();
    int emitted = 0;
    // The pending "hold" would be the one to report, but destruction must stay silent.
    QObject::connect(engine_.get(), &MailEngine::finished, [&] { ++emitted; });
    const auto before = std::chrono::steady_clock::now();
    engine_.reset();
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(emitted, 0);
    // Signal 0 is not delivered and just asks whether the process exists. A process that had ended
    // but was not yet collected would still be found, so an error proves both.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);  // ended and collected
    if (GetParam().killed) {
        // The kill comes after the first wait of 1500 ms has run out.
        EXPECT_GE(waited, std::chrono::milliseconds(1500));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, MailEngineClose,
                         ::testing::Values(CloseCase{"AtEndOfInput", "[]", false},
                                           CloseCase{"IgnoringEndOfInput", R"([{"hang": true}])", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MailEngineServe, TheRealEngineAnswersInTheObjectsFolder)
{
    TempDir dir;
    MailEngine engine(QString::fromStdString(builtProgram("vesk-mail")), QString::fromStdString(dir.file("mail")));
    ASSERT_TRUE(engine.available());
    // Kept by id, because the two later requests overlap and may finish in either order.
    QHash<int, QVariantList> replies;
    QHash<int, bool> done;
    QObject::connect(&engine, &MailEngine::reply, [&](int id, const QVariantMap &data) { replies[id].append(data); });
    QObject::connect(&engine, &MailEngine::finished, [&](int id, bool ok) { done[id] = ok; });

    const int set = engine.request({"set-replies"}, R"(["See you soon", "Thanks!"])");
    // The replies must be stored before they are asked for below.
    ASSERT_TRUE(waitUntil([&] { return done.contains(set); }));
    EXPECT_TRUE(done[set]);
    // The file lies in the folder given to the constructor, which shows that the engine took it
    // from its environment.
    EXPECT_TRUE(fileExists(dir.file("mail/replies.txt")));

    const int get = engine.request({"replies"});
    const int accounts = engine.request({"accounts"});
    ASSERT_TRUE(waitUntil([&] { return done.contains(get) && done.contains(accounts); }));
    ASSERT_EQ(replies[get].size(), 1);
    EXPECT_EQ(replies[get][0].toMap().value("replies").toStringList(), (QStringList{"See you soon", "Thanks!"}));
    ASSERT_EQ(replies[accounts].size(), 1);
    // The folder is new and has no account in it, and the command still has to succeed and name
    // its list.
    EXPECT_TRUE(replies[accounts][0].toMap().value("ok").toBool());
    EXPECT_TRUE(replies[accounts][0].toMap().contains("accounts"));
    EXPECT_TRUE(done[accounts]);
}

}  // namespace
