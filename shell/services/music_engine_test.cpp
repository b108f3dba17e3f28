/*
 * Drives the engine against real shell scripts in place of the helper, so pipes, process ends and
 * time limits are the system's own. The fixture writes a script into a temporary folder, records
 * the events and counts the changes of the running state. Answers come after send has returned, so
 * a test connects its recorder before the first command and waits before it compares. The cases go
 * through framing, error output, restarts, quitting and the ways a start can fail.
 */
#include "shell/services/music_engine.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <sys/stat.h>

#include "testing/captured_stderr.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using vesk::testing::waitUntil;

// Stand-ins for vesk-audio: small sh scripts in the test's folder.
class MusicEngineTest : public testing::Test {
protected:
    // Adds the interpreter line and makes the file executable, so a body holds only the commands.
    // Without a name, the scripts of one test share a single file.
    QString script(const std::string &body, const std::string &name = "vesk-audio")
    {
        const std::string path = dir.file(name);
        vesk::testing::writeFile(path, "#!/bin/sh\n" + body);
        vesk::testing::makeExecutable(path);
        return QString::fromStdString(path);
    }

    // The engine is the context of both connections, so they end with it. The list and the counter
    // belong to the fixture and outlive each engine, which is why the tests that loop over cases
    // clear the events first.
    void watch(MusicEngine &engine)
    {
        QObject::connect(&engine, &MusicEngine::event, &engine, [this](const QVariantMap &data) { events.append(data); });
        QObject::connect(&engine, &MusicEngine::runningChanged, &engine, [this] { ++runningChanges; });
    }

    // Satisfied by count events or more; the tests that must rule out extra events compare the
    // whole list or its size afterwards.
    bool waitForEvents(int count) { return waitUntil([&] { return events.size() >= count; }, 10000); }

    static QVariantMap error(const QString &message) { return {{"ev", "error"}, {"msg", message}}; }
    static QVariantMap btOff() { return {{"ev", "bt"}, {"state", "off"}}; }

    vesk::testing::TempDir dir;
    QList<QVariantMap> events;
    int runningChanges = 0;
};

// Echoes every command back as an event.
const char *kEcho = "while IFS= read -r line; do printf '%s\\n' \"$line\"; done\n";

TEST_F(MusicEngineTest, CommandsGoOutAsJsonLinesAndComeBackAsEvents)
{
    // The script prints VESK_ROOT before it echoes anything, so the environment set by the engine
    // shows up as the first event, ahead of the two commands.
    MusicEngine engine(script(std::string("printf '{\"root\":\"%s\"}\\n' \"$VESK_ROOT\"\n") + kEcho), "/opt/root");
    watch(engine);
    EXPECT_TRUE(engine.available());
    EXPECT_FALSE(engine.running());
    engine.send({{"ev", "play"}, {"n", 3}, {"list", QVariantList{1, "two"}}});
    // True without any waiting, because send itself waits for the process to start.
    EXPECT_TRUE(engine.running());
    EXPECT_GT(runningChanges, 0);
    engine.send({{"ev", "pause"}});
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(events[0], (QVariantMap{{"root", "/opt/root"}}));
    EXPECT_EQ(events[1], (QVariantMap{{"ev", "play"}, {"n", 3}, {"list", QVariantList{1, "two"}}}));
    EXPECT_EQ(events[2], (QVariantMap{{"ev", "pause"}}));
}

TEST_F(MusicEngineTest, OutputIsFramedByLines)
{
    // The split case leaves half an object in the engine's buffer for 0.3 seconds. In the junk
    // case an empty object, an array, plain text and a blank line must each pass without an event.
    struct Case {
        const char *name;
        std::string output;
        QList<QVariantMap> events;
    } cases[] = {
        {"two objects in one chunk", "printf '{\"ev\":\"a\"}\\n{\"ev\":\"b\"}\\n'", {{{"ev", "a"}}, {{"ev", "b"}}}},
        {"one object over two writes", "printf '{\"ev\":'; sleep 0.3; printf '\"split\"}\\n'", {{{"ev", "split"}}}},
        {"junk dropped", "printf '{}\\n[1]\\nhello\\n\\n{\"ev\":\"after\"}\\n'", {{{"ev", "after"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // The end event marks the point where the whole output of the case has been read. The cat
        // keeps the script alive after it, so that no events about the program's end mix in.
        MusicEngine engine(script(c.output + "\nprintf '{\"ev\":\"end\"}\\n'\ncat >/dev/null\n"), "/r");
        watch(engine);
        engine.send({{"ev", "go"}});
        ASSERT_TRUE(waitUntil([&] { return !events.isEmpty() && events.last() == QVariantMap{{"ev", "end"}}; }, 10000));
        events.removeLast();
        EXPECT_EQ(events, c.events);
        // Closing the input ends the cat, so this does not use up the time quit allows.
        engine.quit();
    }
}

TEST_F(MusicEngineTest, ErrorOutputIsCopiedToTheShellsStandardError)
{
    CapturedStderr captured;
    MusicEngine engine(script("printf 'no adapter\\n' >&2\nsleep 0.3\nprintf 'half' >&2\ncat >/dev/null\n"), "/r");
    engine.send({{"ev", "scan"}});
    ASSERT_TRUE(waitUntil([&] { return captured.text().find("half") != std::string::npos; }, 10000));
    // The pause of 0.3 seconds splits the text into two reads, and each gets its own prefix. The
    // second has no newline, and none is added.
    EXPECT_EQ(captured.text(), "[vesk-audio] no adapter\n[vesk-audio] half");
}

TEST_F(MusicEngineTest, AProgramThatEndsByItselfIsReportedAndRestartedByTheNextSend)
{
    // The log is searched for as a part of the error output, so the killed case can stop before
    // the code number and leave it open.
    struct Case {
        const char *name;
        std::string body;
        QString message;
        std::string log;
    } cases[] = {
        {"exit 0", "exit 0\n", "The Bluetooth helper ended (code 0).", "[vesk-audio] stopped (exited, code 0)\n"},
        {"exit 3", "exit 3\n", "The Bluetooth helper ended (code 3).", "[vesk-audio] stopped (exited, code 3)\n"},
        {"killed", "kill -9 $$\n",
         "The Bluetooth helper stopped unexpectedly. Try again; if it keeps happening, send the log.",
         "[vesk-audio] stopped (crashed, code"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        CapturedStderr captured;
        // The script reads one line before it ends, so the start has succeeded and the command has
        // arrived by then.
        MusicEngine engine(script("read -r line\n" + c.body), "/r");
        watch(engine);
        engine.send({{"ev", "a"}});
        // Each end that the engine did not ask for gives two events, Bluetooth off and then the
        // error.
        ASSERT_TRUE(waitForEvents(2));
        EXPECT_EQ(events, (QList<QVariantMap>{btOff(), error(c.message)}));
        EXPECT_FALSE(engine.running());
        EXPECT_NE(captured.text().find(c.log), std::string::npos) << captured.text();

        // Nothing resets the engine in between: send finds the process gone and starts a new one,
        // whose own end brings the third and fourth events.
        engine.send({{"ev", "b"}});
        EXPECT_TRUE(engine.running());
        ASSERT_TRUE(waitForEvents(4));
    }
}

TEST_F(MusicEngineTest, QuitIsSilentAndTheNextSendStartsAgain)
{
    MusicEngine engine(script(kEcho), "/r");
    watch(engine);
    engine.send({{"ev", "a"}});
    ASSERT_TRUE(waitForEvents(1));
    // Taken once the process is up, so any later difference could only come from quitting.
    const int changesBefore = runningChanges;
    engine.quit();
    EXPECT_FALSE(engine.running());
    // The condition never holds, so this simply lets 300 ms pass in which a late signal could
    // still arrive.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(runningChanges, changesBefore);
    EXPECT_EQ(events.size(), 1);

    engine.send({{"ev", "again"}});
    EXPECT_TRUE(engine.running());
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events[1], (QVariantMap{{"ev", "again"}}));
    engine.quit();
    // A second quit finds the process already ended and has nothing to do.
    engine.quit();
}

TEST_F(MusicEngineTest, QuitKillsAProgramThatIgnoresTheEndOfItsInput)
{
    // With exec the sleep takes the place of the shell, so the kill reaches it directly. It never
    // reads its input and does not notice when that is closed.
    MusicEngine engine(script("exec sleep 30\n"), "/r");
    watch(engine);
    engine.send({{"ev", "a"}});
    ASSERT_TRUE(engine.running());
    QElapsedTimer clock;
    clock.start();
    engine.quit();
    // The lower bound shows that the program was given its 2 seconds to leave by itself; the upper
    // one stays below the 30 seconds of the sleep, so the kill must have ended it.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_FALSE(engine.running());
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(MusicEngineTest, AMissingProgramGivesOneEventUntilItBecomesExecutable)
{
    const std::string path = dir.file("vesk-audio");
    MusicEngine engine(QString::fromStdString(path), "/r");
    watch(engine);
    const QVariantMap missing = error("Music isn't part of this Vellora package.");

    engine.send({{"ev", "a"}});
    EXPECT_EQ(events, QList<QVariantMap>{missing});
    vesk::testing::writeFile(path, std::string("#!/bin/sh\n") + kEcho);
    // Readable but not executable still counts as missing, so the second send gives the same event
    // again.
    chmod(path.c_str(), 0644);
    engine.send({{"ev", "b"}});
    EXPECT_FALSE(engine.available());
    EXPECT_EQ(events, (QList<QVariantMap>{missing, missing}));
    // Both sends were refused before a process was created, so the state never changed.
    EXPECT_EQ(runningChanges, 0);

    chmod(path.c_str(), 0755);
    EXPECT_TRUE(engine.available());
    // The file is looked up again at each send, so the same engine works as soon as the mode
    // allows it.
    engine.send({{"ev", "c"}});
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(events[2], (QVariantMap{{"ev", "c"}}));
}

// An executable file the system cannot run: the process facility's failure
// comes first, then the engine's own.
TEST_F(MusicEngineTest, AProgramThatCannotBeExecutedIsReported)
{
    MusicEngine engine(script("", "broken"), "/r");
    // The file was made executable above and now names an interpreter that does not exist, so it
    // passes the engine's check and fails only when the system tries to run it.
    vesk::testing::writeFile(dir.file("broken"), "#!/nonexistent/interpreter\n");
    watch(engine);
    engine.send({{"ev", "a"}});
    // No waiting is needed, since both events are raised inside send.
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].value("msg").toString().startsWith("The Bluetooth helper couldn't start: "));
    EXPECT_EQ(events[1], error("The music player couldn't start."));
    EXPECT_FALSE(engine.running());
}

TEST_F(MusicEngineTest, AnEndlessLineIsDroppedAndLaterLinesStillArrive)
{
    // Three million bytes without a newline go well beyond the engine's limit of 1048576 for one
    // line. The newline printed before the object ends that run, so the object stands on a line of
    // its own.
    MusicEngine engine(script("head -c 3000000 /dev/zero | tr '\\0' x\nprintf '\\n{\"ev\":\"next\"}\\n'\ncat >/dev/null\n"), "/r");
    watch(engine);
    engine.send({{"ev", "a"}});
    ASSERT_TRUE(waitForEvents(1));
    // The dropped line leaves no trace: neither an event of its own nor an error.
    EXPECT_EQ(events, (QList<QVariantMap>{QVariantMap{{"ev", "next"}}}));
}

}  // namespace
