/*
 * Carries out the sleep cycle's requests on the real machine: it suspends, waits on and drains the
 * button and cover descriptors, and reaches the power, radio, backlight and alarm files through
 * the paths in a PowerPlatform. Input is read in evdev blocks from descriptors that are used here
 * but not closed. Once a wait finds the button device failing, one flag turns later waits into
 * clock pauses and button drains into no-ops. The flag is not cleared, so a new object is needed
 * to try the button again.
 */
#include "shell/services/sleep_platform.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/core/startup/heartbeat.h"
#include "shell/services/evdev_block.h"
#include "shell/services/power_files.h"
#include "shell/services/power_platform.h"
#include "shell/services/power_radio.h"
#include "shell/services/usb_link.h"

extern char **environ;

namespace {

// Evdev is read in blocks of at most 16 records.
constexpr std::size_t blockBytes = 16 * sizeof(input_event);

// Gives a byte count, 0 at the end of the input, or -1 with errno set. Only an interrupting signal
// is retried, so callers can tell an empty non-blocking device (EAGAIN) from a dead one.
ssize_t readBlock(int fd, char *block)
{
    ssize_t got;
    do
        got = ::read(fd, block, blockBytes);
    while (got < 0 && errno == EINTR);
    return got;
}

// The exit status of sh -c command, or -1 when it could not run.
int runShellCommand(const QString &command)
{
    // argv points into this array, so it has to live until posix_spawn returns.
    const QByteArray line = command.toLocal8Bit();
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char *argv[] = {sh, dashC, const_cast<char *>(line.constData()), nullptr};
    pid_t pid;
    if (::posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    // The wait lasts until the command ends; a signal arriving meanwhile must not leave the child
    // uncollected.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A command killed by a signal has no exit status, so it counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int writeMemToPowerState()
{
    const int fd = ::open("/sys/power/state", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ssize_t wrote;
    do
        wrote = ::write(fd, "mem", 3);
    while (wrote < 0 && errno == EINTR);
    // Saved before close, which may overwrite errno; the value means something only if the write
    // failed.
    const int error = errno;
    ::close(fd);
    if (wrote < 0)
        return error;
    // A short write, say 2 of the 3 bytes, sets no errno, so it is reported as EIO.
    return wrote == 3 ? 0 : EIO;
}

class LiveSleepPlatform final : public SleepPlatform {
public:
    LiveSleepPlatform(const PowerPlatform &platform, const SleepDevices &devices)
        : platform_(platform), devices_(devices)
    {
    }

    int suspendToRam() override
    {
        if (platform_.sleepCommand.isEmpty())
            return writeMemToPowerState();
        // An exit status is not an errno value: exit 3 passed on as it is would read as ESRCH, so
        // each failure becomes EAGAIN.
        return runShellCommand(platform_.sleepCommand) == 0 ? 0 : EAGAIN;
    }

    bool waitForPress(int ms) override
    {
        if (!hasPowerKey()) {
            pause(ms);
            return false;
        }
        // Taken before the poll, so the failure path below can subtract the time already spent.
        const qint64 start = monotonicMs();
        pollfd watch{devices_.powerKeyFd, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&watch, 1, ms);
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            return false;
        // Checked before any error flag, because a device that has hung up may still hold input.
        if (ready > 0 && (watch.revents & POLLIN)) {
            char block[blockBytes];
            const ssize_t got = readBlock(devices_.powerKeyFd, block);
            if (got > 0)
                return blockHoldsEvent(block, std::size_t(got), EV_KEY, KEY_POWER, 1);
            // Nothing to read after all: the device is still alive and must not be marked gone.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
        }
        // A device in error, hung up or closed polls ready at once for ever:
        // sleeping out the wait keeps the cycle's loops from spinning.
        powerKeyGone_ = true;
        // Only the remainder is slept: a failure 300 ms into a wait of 1000 pauses 700, and max
        // keeps the value from going negative.
        pause(int(std::max<qint64>(0, ms - (monotonicMs() - start))));
        return false;
    }

    bool drainCover() override
    {
        bool opened = false;
        if (devices_.coverFd < 0)
            return false;
        char block[blockBytes];
        // Ends at EAGAIN, so the descriptor must be non-blocking. One opening in any block is
        // enough, and a later closing does not undo it.
        for (ssize_t got; (got = readBlock(devices_.coverFd, block)) > 0;)
            opened = blockHoldsEvent(block, std::size_t(got), EV_SW, SW_LID, 0) || opened;
        return opened;
    }

    void drainPowerKey() override
    {
        if (!hasPowerKey())
            return;
        char block[blockBytes];
        while (readBlock(devices_.powerKeyFd, block) > 0) {
        }
    }

    bool hasPowerKey() const override { return devices_.powerKeyFd >= 0 && !powerKeyGone_; }
    void pause(int ms) override { platform_.clock->sleepMs(ms); }
    qint64 wallSecs() const override { return platform_.now().toSecsSinceEpoch(); }
    qint64 monotonicMs() const override { return platform_.clock->nowMs(); }

    // The leading :: is needed here and below: without it the name would find the member itself,
    // which takes no argument.
    WakeSnapshot wakeSourceCounts() const override { return ::wakeSourceCounts(platform_.wakeupSnapshotDir); }
    QString suspendRefusalReason() const override
    {
        return ::suspendRefusalReason(platform_.suspendStatsDir, platform_.wakeupActiveDir);
    }
    BatteryReading readBattery() const override { return ::readBattery(platform_.powerSupplyDir); }
    bool usbLinked() const override { return ::usbLinked(platform_.udcDir, platform_.netDir); }
    bool wifiRadioOn() const override { return ::wifiRadioOn(platform_.nmcli); }
    bool setWifiRadio(bool on) override { return ::setWifiRadio(platform_.nmcli, on); }

    void touchAliveFile() override { Heartbeat::touch(platform_.aliveFile); }
    bool hasBacklight() const override { return !devices_.backlightDir.isEmpty(); }
    QString readBrightness() const override
    {
        // Without this check an empty directory would make the path "/brightness".
        return hasBacklight() ? powerfiles::readTrimmed(brightnessFile()) : QString();
    }
    void writeBrightness(const QByteArray &text) override
    {
        if (hasBacklight())
            powerfiles::writeFile(brightnessFile(), text);
    }
    void writeWakeAlarm(const QByteArray &text) override { powerfiles::writeFile(platform_.rtcAlarm, text); }
    void syncFiles() override { ::sync(); }

private:
    QString brightnessFile() const { return devices_.backlightDir + QStringLiteral("/brightness"); }

    PowerPlatform platform_;
    SleepDevices devices_;
    bool powerKeyGone_ = false;
};

}  // namespace

std::shared_ptr<SleepPlatform> liveSleepPlatform(const PowerPlatform &platform, const SleepDevices &devices)
{
    return std::make_shared<LiveSleepPlatform>(platform, devices);
}
