/*
 * Runs an interactive shell on a pseudo-terminal and carries bytes between it and a screen buffer.
 * Starting forks the child and puts notifiers on the non-blocking master side: output is fed to
 * the screen with its change signal delayed by a timer, and input is queued and written as the
 * terminal takes it. The end of the output and a requested stop meet in shellEnded(), which closes
 * the master, collects the child or leaves it to a repeating timer, and then reports the exit. The
 * notifiers and timers need a running event loop.
 */
#include "shell/services/terminal.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kReadChunk = 4096;
constexpr int kChangeDelayMs = 150;
// The time a hung-up shell gets to end by itself before SIGKILL.
constexpr int kLateKillMs = 800;
// How long the end of the shell's output may wait for the shell itself to
// end, so its own exit status is reported.
constexpr int kExitWaitMs = 200;
constexpr int kReapIntervalMs = 250;

// Everything the child needs, made before the fork: after it, in a
// process with threads, only async-signal-safe calls are allowed.
struct ChildSetup {
    std::string shell;
    std::string home;
    std::string slave;
    std::vector<std::string> environment;
    std::vector<char *> argv;
    std::vector<char *> envp;

    // The pointers lead into this object's own strings, so call it once, after the strings are
    // final, and do not copy or change the object afterwards.
    void seal()
    {
        argv = {shell.data(), const_cast<char *>("-i"), nullptr};
        for (std::string &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
};

// The '=' keeps a longer name from matching: HOMEPAGE=x is not HOME.
bool startsWithName(const char *entry, const char *name)
{
    const std::size_t length = std::strlen(name);
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

std::vector<std::string> shellEnvironment(const std::string &home)
{
    std::vector<std::string> environment;
    // The first three are left out because they are added again below, and a name present twice
    // would be ambiguous. QT_QPA_PLATFORM is dropped for good, so Qt programs run in the shell do
    // not inherit this program's setting.
    for (char **entry = environ; *entry; ++entry) {
        if (!startsWithName(*entry, "TERM") && !startsWithName(*entry, "HOME") && !startsWithName(*entry, "PS1")
            && !startsWithName(*entry, "QT_QPA_PLATFORM"))
            environment.emplace_back(*entry);
    }
    environment.push_back("TERM=dumb");
    environment.push_back("HOME=" + home);
    environment.push_back("PS1=vellora:\\w\\$ ");
    return environment;
}

// Runs in the forked child and ends in execve or _exit, never returning into the parent's code.
// _exit skips the exit handlers and buffers copied from the parent.
[[noreturn]] void runShell(const ChildSetup &setup)
{
    // Must come first: only a session leader without a terminal can take the slave as its
    // controlling one. It also makes the pid a process group id, which stop() signals.
    setsid();
    const int slave = open(setup.slave.c_str(), O_RDWR);
    if (slave < 0)
        _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    // Closes the spare slave descriptor and whatever else was inherited, so the shell and its
    // programs hold none of the parent's files.
    close_range(3, ~0U, 0);
    // execve keeps ignored signals ignored, so a SIGINT ignored in the parent would leave Ctrl-C
    // without effect in the shell.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int number : {SIGINT, SIGQUIT, SIGPIPE, SIGCHLD})
        sigaction(number, &defaults, nullptr);
    if (chdir(setup.home.c_str()) != 0 && chdir("/") != 0)
        _exit(127);
    execve(setup.shell.c_str(), setup.argv.data(), setup.envp.data());
    _exit(127);
}

}  // namespace

Terminal::Terminal(QObject *parent) : QObject(parent)
{
    changeTimer_.setSingleShot(true);
    changeTimer_.setInterval(kChangeDelayMs);
    connect(&changeTimer_, &QTimer::timeout, this, &Terminal::linesChanged);
    reapTimer_.setInterval(kReapIntervalMs);
    connect(&reapTimer_, &QTimer::timeout, this, &Terminal::reapLater);
}

Terminal::~Terminal()
{
    stop();
}

void Terminal::statusLine(const QString &line)
{
    screen_.appendStatusLine(line);
    emit linesChanged();
}

void Terminal::start(int columns, int rows)
{
    if (shellPid_ > 0)
        return;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slaveName[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0
        || ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        // Kept before close and the calls after it can change errno.
        const int error = errno;
        if (master >= 0)
            ::close(master);
        statusLine(tr("Couldn't open a terminal (%1).").arg(QString::fromLocal8Bit(std::strerror(error))));
        return;
    }
    winsize size{};
    // Sizes out of range are clamped, so 10 columns become 20 and 500 become 400. They are set
    // before the fork, so the shell starts with the right size.
    size.ws_row = static_cast<unsigned short>(qBound(5, rows, 200));
    size.ws_col = static_cast<unsigned short>(qBound(20, columns, 400));
    ioctl(master, TIOCSWINSZ, &size);

    ChildSetup setup;
    const QByteArray home = qgetenv("HOME");
    setup.home = home.isEmpty() ? std::string("/home/root") : home.toStdString();
    setup.shell = QFileInfo::exists(QStringLiteral("/bin/bash")) ? "/bin/bash" : "/bin/sh";
    setup.slave = slaveName;
    setup.environment = shellEnvironment(setup.home);
    setup.seal();

    const pid_t pid = fork();
    if (pid < 0) {
        ::close(master);
        statusLine(tr("Couldn't start the shell."));
        return;
    }
    if (pid == 0)
        runShell(setup);

    master_ = master;
    shellPid_ = pid;
    // Shared, because the late kill and the list of unreaped children may need the record after
    // shell_ is reset.
    shell_ = std::make_shared<Child>(Child{pid});
    // readAvailable() reads until EAGAIN, and on a blocking master it would hang the interface.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    readNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &Terminal::readAvailable);
    writeNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
    // Enabled only while input waits; a terminal ready for writing would otherwise fire it over
    // and over.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &Terminal::flushInput);
    emit runningChanged();
}

void Terminal::readAvailable()
{
    char buffer[kReadChunk];
    while (master_ >= 0) {
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count > 0) {
            screen_.feed(QByteArrayView(buffer, count));
            continue;
        }
        // A running timer is not restarted, so steady output still shows about every 150 ms
        // instead of being put off until it stops.
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!changeTimer_.isActive())
                changeTimer_.start();
            return;
        }
        // The end of the output (EIO once the last holder of the slave has
        // closed it), or a failure that will not pass.
        shellEnded();
        return;
    }
}

void Terminal::send(const QString &text)
{
    if (master_ < 0)
        return;
    // Bytes still waiting go first, so the order of sends holds.
    const qsizetype room = kMaxQueuedInput - queuedInput_.size();
    // The limit is in bytes of UTF-8, and whatever exceeds the room left is dropped.
    queuedInput_ += text.toUtf8().left(room);
    flushInput();
}

// Writes what the terminal takes now; the rest waits for the write notifier,
// so a shell that reads nothing never blocks the interface.
void Terminal::flushInput()
{
    qsizetype written = 0;
    while (master_ >= 0 && written < queuedInput_.size()) {
        const ssize_t count = ::write(master_, queuedInput_.constData() + written, std::size_t(queuedInput_.size() - written));
        if (count > 0) {
            written += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        written = queuedInput_.size();  // the terminal refuses it: the rest is dropped
    }
    // Partial writes are only counted in the loop; the bytes taken leave the queue here in one go.
    queuedInput_.remove(0, written);
    if (writeNotifier_)
        writeNotifier_->setEnabled(!queuedInput_.isEmpty());
}

void Terminal::interrupt()
{
    // The Ctrl-C byte: in the terminal's usual mode it becomes SIGINT for the foreground programs.
    send(QString(QChar(0x03)));
}

void Terminal::endOfInput()
{
    send(QString(QChar(0x04)));
}

void Terminal::clear()
{
    screen_.clear();
    emit linesChanged();
    // An empty line makes the shell print a new prompt on the cleared screen.
    send(QStringLiteral("\n"));
}

void Terminal::stop()
{
    if (shellPid_ <= 0)
        return;
    ::kill(-shellPid_, SIGHUP);
    ::kill(shellPid_, SIGHUP);
    // The lambda holds its own reference, since shellEnded() resets shell_. A reaped child is
    // skipped because its pid may already belong to another process.
    QTimer::singleShot(kLateKillMs, this, [this, child = shell_] {
        if (child->reaped)
            return;
        ::kill(child->pid, SIGKILL);
        reap(*child);
    });
    shellEnded();
}

// Never blocks: false means the child is still running. The code is written only after a normal
// exit, so death by a signal leaves the caller's value as it was.
bool Terminal::reap(Child &child, int *code)
{
    if (child.reaped)
        return true;
    int status = 0;
    const pid_t result = ::waitpid(child.pid, &status, WNOHANG);
    if (result == 0)
        return false;
    // Reaped now, or by someone else (ECHILD): either way the pid is no
    // longer ours to signal.
    child.reaped = true;
    if (result == child.pid && code && WIFEXITED(status))
        *code = WEXITSTATUS(status);
    return true;
}

void Terminal::reapLater()
{
    std::erase_if(unreaped_, [this](const std::shared_ptr<Child> &child) { return reap(*child); });
    if (unreaped_.empty())
        reapTimer_.stop();
}

void Terminal::shellEnded()
{
    // Disabled before the descriptor is closed, and deleted later because this may be running
    // inside a notifier's own signal.
    for (QSocketNotifier *notifier : {readNotifier_, writeNotifier_}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readNotifier_ = writeNotifier_ = nullptr;
    queuedInput_.clear();
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    if (shellPid_ <= 0)
        return;

    // The end of the output usually comes just before the shell's own end.
    int code = 0;
    QElapsedTimer waited;
    waited.start();
    // Blocks the interface for about 200 ms at most, checking every 5 ms; a shell that takes
    // longer goes to the reap timer.
    while (!reap(*shell_, &code) && waited.elapsed() < kExitWaitMs)
        QThread::msleep(5);
    if (!shell_->reaped) {
        unreaped_.push_back(shell_);
        reapTimer_.start();
    }
    // Cleared before the signals below, so a slot that calls start() from one of them is not
    // turned away.
    shellPid_ = 0;
    shell_.reset();
    // The status line emits linesChanged itself, which also covers output still waiting for the
    // timer.
    changeTimer_.stop();
    statusLine(tr("[the shell has closed]"));
    emit runningChanged();
    emit exited(code);
}
