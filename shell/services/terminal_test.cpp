#include "shell/services/terminal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/qt_test_support.h"
#include "testing/sandbox_guard.h"
#include "testing/test_support.h"

namespace {

[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using vesk::testing::waitUntil;

// Live /bin/bash on a real pseudo-terminal, with HOME at the test's folder.
class TerminalTest : public testing::Test {
protected:
    TerminalTest() : home("HOME", dir.path()) {}

    ~TerminalTest() override
    {
        terminal.stop();
    }

    bool waitForLine(const std::function<bool(const QString &)> &matches, int limitMs = 15000)
    {
        return waitUntil([&] {
            for (const QString &line : terminal.lines())
                if (matches(line))
                    return true;
            return false;
        }, limitMs);
    }
    bool waitForLine(const QString &exact, int limitMs = 15000)
    {
        return waitForLine([&](const QString &line) { return line == exact; }, limitMs);
    }

    // The shell's own pid, as the shell reports it; bash's start-up files
    // decide the prompt, so what it was given is read from /proc.
    pid_t shellPid()
    {
        // A tag of its own each time, as the buffer keeps earlier answers.
        const QString tag = QStringLiteral("PID%1=").arg(++asked);
        terminal.send(QStringLiteral("echo %1$$\n").arg(tag));
        std::optional<pid_t> pid;
        waitForLine([&](const QString &line) {
            if (!line.startsWith(tag))
                return false;
            pid = line.mid(tag.size()).toInt();
            return *pid > 0;
        });
        return pid.value_or(0);
    }

    static QStringList environmentOf(pid_t pid)
    {
        QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList entries;
        for (const QByteArray &entry : file.readAll().split('\0'))
            if (!entry.isEmpty())
                entries.append(QString::fromLocal8Bit(entry));
        return entries;
    }

    // Whether the shell has a child running the named program: once it has,
    // the shell has left its line editor and the terminal is back in line
    // mode, so what is typed from then on is the child's input.
    static bool hasChild(pid_t parent, const QString &name)
    {
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : entries) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QString line = QString::fromLocal8Bit(stat.readAll());
            const qsizetype close = line.lastIndexOf(u')');
            const qsizetype open = line.indexOf(u'(');
            if (open < 0 || close < open)
                continue;
            const QStringList rest = line.mid(close + 2).split(u' ');
            if (rest.size() > 1 && rest[1].toInt() == parent && line.mid(open + 1, close - open - 1) == name)
                return true;
        }
        return false;
    }

    static bool reaped(pid_t pid)
    {
        return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
    }

    vesk::testing::TempDir dir;
    vesk::testing::ScopedEnv home;
    Terminal terminal;
    int asked = 0;
};

TEST_F(TerminalTest, RunsCommandsAndShowsTheirOutput)
{
    QSignalSpy running(&terminal, &Terminal::runningChanged);
    terminal.start(80, 24);
    EXPECT_TRUE(terminal.running());
    EXPECT_EQ(running.count(), 1);
    terminal.send(QStringLiteral("echo $((6*7))\n"));
    EXPECT_TRUE(waitForLine(QStringLiteral("42")));
}

TEST_F(TerminalTest, TheWindowSizeIsClamped)
{
    const struct {
        int columns, rows;
        const char *size;
    } cases[] = {{10, 1000, "200 20"}, {500, 1, "5 400"}, {81, 33, "33 81"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        terminal.start(c.columns, c.rows);
        terminal.send(QStringLiteral("stty size\n"));
        EXPECT_TRUE(waitForLine(QString::fromLatin1(c.size)));
        terminal.stop();
        terminal.clear();
    }
}

TEST_F(TerminalTest, TheShellIsGivenADumbTerminalItsHomeAndOnlyItsTerminal)
{
    // Descriptors of ours without close-on-exec, one above 255.
    const std::string marker = dir.file("marker");
    vesk::testing::writeFile(marker, "x");
    const int low = ::open(marker.c_str(), O_RDONLY);
    ASSERT_GE(low, 0);
    ASSERT_EQ(::dup2(low, 300), 300);

    terminal.start(80, 24);
    const pid_t pid = shellPid();
    ::close(low);
    ::close(300);
    ASSERT_GT(pid, 0);

    const QStringList environment = environmentOf(pid);
    EXPECT_TRUE(environment.contains(QStringLiteral("TERM=dumb")));
    EXPECT_TRUE(environment.contains(QStringLiteral("HOME=") + QString::fromStdString(dir.path())));
    EXPECT_TRUE(environment.contains(QStringLiteral("PS1=vellora:\\w\\$ ")));
    EXPECT_TRUE(environment.filter(QRegularExpression(QStringLiteral("^QT_QPA_PLATFORM="))).isEmpty());
    EXPECT_TRUE(environment.contains(QStringLiteral("VESK_SOURCE_DIR=") + qEnvironmentVariable("VESK_SOURCE_DIR")));
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).canonicalFilePath(),
              QFileInfo(QString::fromStdString(dir.path())).canonicalFilePath());

    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    ASSERT_TRUE(fds.exists());
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        EXPECT_FALSE(target.endsWith(QStringLiteral("/marker"))) << fd.toStdString();
        EXPECT_TRUE(target.startsWith(QStringLiteral("/dev/pts/"))) << fd.toStdString() << " -> " << target.toStdString();
    }
}

TEST_F(TerminalTest, TheInterruptArrivesAsOneByte)
{
    terminal.start(80, 24);
    terminal.send(QStringLiteral("stty raw -echo; echo RAW; od -An -tx1 -N1; stty sane\n"));
    ASSERT_TRUE(waitForLine(QStringLiteral("RAW")));
    terminal.interrupt();
    EXPECT_TRUE(waitForLine([](const QString &line) { return line.trimmed() == QStringLiteral("03"); }));
}

TEST_F(TerminalTest, TheShellsOwnExitCodeIsReportedAndItIsReaped)
{
    const struct {
        const char *command;
        int code;
    } cases[] = {{"exit 3\n", 3}, {"exit 0\n", 0}, {"kill -9 $$\n", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        QSignalSpy exited(&terminal, &Terminal::exited);
        terminal.start(80, 24);
        const pid_t pid = shellPid();
        ASSERT_GT(pid, 0);
        terminal.send(QString::fromLatin1(c.command));
        ASSERT_TRUE(waitUntil([&] { return exited.count() == 1; }));
        EXPECT_EQ(exited.first().first().toInt(), c.code);
        EXPECT_FALSE(terminal.running());
        EXPECT_EQ(terminal.lines().last(), QStringLiteral("[the shell has closed]"));
        EXPECT_TRUE(waitUntil([&] { return reaped(pid); }, 5000));
    }
}

TEST_F(TerminalTest, EndOfInputEndsTheShell)
{
    QSignalSpy exited(&terminal, &Terminal::exited);
    terminal.start(80, 24);
    ASSERT_GT(shellPid(), 0);
    // Ctrl-D ends the shell at its prompt, as a person presses it; between
    // commands the line editor is not reading, and the key can be lost.
    terminal.send(QStringLiteral("PS1='READY> '\n"));
    ASSERT_TRUE(waitForLine([](const QString &line) { return line.startsWith(QStringLiteral("READY>")); }));
    terminal.endOfInput();
    ASSERT_TRUE(waitUntil([&] { return exited.count() == 1; }));
    EXPECT_EQ(exited.first().first().toInt(), 0);
}

TEST_F(TerminalTest, StopEndsTheShellAtOnce)
{
    QSignalSpy exited(&terminal, &Terminal::exited);
    QSignalSpy running(&terminal, &Terminal::runningChanged);
    terminal.start(80, 24);
    const pid_t pid = shellPid();
    ASSERT_GT(pid, 0);
    terminal.stop();
    EXPECT_FALSE(terminal.running());
    ASSERT_EQ(exited.count(), 1);
    EXPECT_EQ(exited.first().first().toInt(), 0);
    EXPECT_EQ(running.count(), 2);
    EXPECT_EQ(terminal.lines().last(), QStringLiteral("[the shell has closed]"));
    EXPECT_TRUE(waitUntil([&] { return reaped(pid); }, 5000));

    // A shell that ignores the hang-up and reads nothing is killed a little
    // later, and then reaped.
    terminal.start(80, 24);
    const pid_t stubborn = shellPid();
    ASSERT_GT(stubborn, 0);
    terminal.send(QStringLiteral("exec sh -c \"trap '' HUP; echo TRAPPED; while :; do sleep 0.2; done\"\n"));
    ASSERT_TRUE(waitForLine(QStringLiteral("TRAPPED")));
    terminal.stop();
    EXPECT_EQ(exited.count(), 2);
    EXPECT_FALSE(reaped(stubborn));
    EXPECT_TRUE(waitUntil([&] { return reaped(stubborn); }, 5000));
    terminal.stop();
    EXPECT_EQ(exited.count(), 2);
    EXPECT_TRUE(waitUntil([&] { return reaped(stubborn); }, 5000));
    terminal.stop();
    EXPECT_EQ(exited.count(), 2);
}

TEST_F(TerminalTest, StartWhileRunningDoesNothingAndARestartKeepsTheBuffer)
{
    QSignalSpy running(&terminal, &Terminal::runningChanged);
    terminal.start(80, 24);
    const pid_t first = shellPid();
    terminal.start(80, 24);
    EXPECT_EQ(running.count(), 1);
    EXPECT_EQ(shellPid(), first);
    terminal.stop();
    terminal.start(80, 24);
    EXPECT_TRUE(terminal.running());
    EXPECT_TRUE(terminal.lines().contains(QStringLiteral("[the shell has closed]")));
    EXPECT_NE(shellPid(), first);
}

// A shell that reads nothing cannot hold up the interface; once it reads,
// what waited arrives whole and in order.
TEST_F(TerminalTest, SendNeverWaitsForTheShell)
{
    terminal.start(80, 24);
    const pid_t shell = shellPid();
    ASSERT_GT(shell, 0);
    terminal.send(QStringLiteral("sleep 10; wc -c\n"));
    // Typed while the line editor still reads, the end-of-input byte could
    // land as plain data; from the sleep on, it is wc's end of input.
    ASSERT_TRUE(waitUntil([&] { return hasChild(shell, QStringLiteral("sleep")); }, 15000));
    QString input;
    for (int i = 0; i < 3000; ++i)
        input += QString(99, QChar(u'a' + i % 26)) + u'\n';
    QElapsedTimer clock;
    clock.start();
    terminal.send(input);
    terminal.endOfInput();
    // A send that waited for the reader would take the whole sleep.
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_TRUE(waitForLine(QStringLiteral("300000"), 30000));
}

TEST(TerminalWithoutShell, ClearEmptiesTheBufferAndSendsNothing)
{
    Terminal terminal;
    QSignalSpy changed(&terminal, &Terminal::linesChanged);
    terminal.send(QStringLiteral("ignored\n"));
    terminal.clear();
    terminal.interrupt();
    terminal.stop();
    EXPECT_EQ(terminal.lines(), QStringList{QString()});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(terminal.running());
}

}  // namespace
