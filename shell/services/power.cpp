/*
 * Turns button presses, idle time and a drained battery into signals, and reads and writes the
 * backlight; paths, clock and device queries come from platform_. The constructor finds the
 * devices and starts the timers, after which the event loop drives the handlers through the two
 * timers and the button's socket notifier. Activity restarts the idle timer, whose expiry emits
 * idle() or, with a USB link, begins another period. While sleeping_ is set, the button, idle and
 * status handlers return at once.
 */
#include "shell/services/power.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include <unistd.h>

#include "shell/services/power_files.h"
#include "shell/services/power_log.h"
#include "shell/services/power_radio.h"
#include "shell/services/usb_link.h"

namespace {

// Presses at most this long put the tablet to sleep; longer ones are the
// system's own (power off).
constexpr qint64 shortPressMs = 799;
// Presses this soon after a wake are the end of the wake-up press.
constexpr qint64 settleAfterWakeMs = 2500;

}  // namespace

Power::Power() : Power(PowerPlatform::live()) {}

Power::Power(PowerPlatform platform) : platform_(std::move(platform))
{
    // Looked up once: lightAvailable is a CONSTANT property, so the folder must not change later.
    const Backlight backlight = findBacklight(platform_.backlightClassDir);
    backlightDir_ = backlight.folder;
    maxBrightness_ = backlight.maxBrightness;
    findInputDevices();
    // The start counts as a wake, so a button release in the first 2500 ms doesn't ask for sleep.
    sinceWakeMs_ = platform_.clock->nowMs();
    idleTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this, &Power::onIdleTimeout);
    // Starts the first idle period and counts as one activity.
    noteActivity();
    statusTimer_.setInterval(platform_.statusIntervalMs);
    connect(&statusTimer_, &QTimer::timeout, this, &Power::logStatus);
    statusTimer_.start();
    log("Vellora started");
}

Power::~Power()
{
    // The notifier goes before its descriptor is closed; otherwise it would watch a closed number,
    // or another file that was given the same one.
    delete powerKeyNotifier_;
    if (powerKeyFd_ >= 0)
        ::close(powerKeyFd_);
    if (coverFd_ >= 0)
        ::close(coverFd_);
}

void Power::findInputDevices()
{
    // The leading :: picks the free function over this member. The descriptors it returns belong
    // to this object from here on.
    const InputDevices devices = ::findInputDevices(platform_.powerDevice, platform_.inputDevices, platform_.hasCapability);
    powerKeyFd_ = devices.powerKeyFd;
    coverFd_ = devices.coverFd;
    if (powerKeyFd_ < 0) {
        log("power button: not found");
        return;
    }
    log("power button found");
    powerKeyNotifier_ = new QSocketNotifier(powerKeyFd_, QSocketNotifier::Read, this);
    connect(powerKeyNotifier_, &QSocketNotifier::activated, this, &Power::readPowerKey);
}

// Pairs a press (1) with its release (0), which may arrive in a later call; auto-repeat (2)
// matches neither branch. Times are taken as the records are read, so a press and release drained
// together count as held for about 0 ms.
void Power::readPowerKey()
{
    if (sleeping_)
        return;
    const PowerKeyRead read = powerKeyReader_.drain(powerKeyFd_);
    for (const int value : read.keyValues) {
        const qint64 now = platform_.clock->nowMs();
        if (value == 1) {
            pressedAtMs_ = now;
        } else if (value == 0 && pressedAtMs_) {
            const qint64 held = now - *pressedAtMs_;
            pressedAtMs_.reset();
            // A hold of 799 ms still counts and 800 doesn't. After a wake at 10000 a release at
            // 12500 is ignored and one at 12501 is taken. sleeping_ is asked again because a slot
            // run by an earlier emit in this loop may have set it.
            if (held <= shortPressMs && now - sinceWakeMs_ > settleAfterWakeMs && !sleeping_) {
                log("power button: sleep");
                emit powerPressed();
            }
        }
    }
    if (read.gone)
        forgetPowerKey(read.why);
}

void Power::forgetPowerKey(const QString &why)
{
    // A device that reads as gone stays readable for ever: watching it on
    // would spin the GUI thread.
    delete powerKeyNotifier_;
    powerKeyNotifier_ = nullptr;
    ::close(powerKeyFd_);
    // Keeps the destructor from closing a number that may belong to another file by then.
    powerKeyFd_ = -1;
    pressedAtMs_.reset();
    log("power button: the device stopped answering (%s): no longer listening to it", why.toUtf8().constData());
}

bool Power::checkUsb(bool force)
{
    GadgetReplug replug;
    replug.reportStuck = [this](const QString &state) {
        log("USB link to the computer looks stuck (%s): reconnecting it", state.toUtf8().constData());
    };
    replug.pause = [this](int ms) { platform_.clock->sleepMs(ms); };
    return checkUsbGadgets(platform_.gadgetDir, platform_.udcClassDir, force, replug);
}

int Power::light() const
{
    if (!lightAvailable())
        return 0;
    // Text that isn't a number reads as raw 0.
    const int raw = powerfiles::toInt32(powerfiles::readTrimmed(brightnessFile())).value_or(0);
    return lightLevelFromRaw(raw, maxBrightness_);
}

void Power::setLight(int level)
{
    if (!lightAvailable())
        return;
    powerfiles::writeFile(brightnessFile(), QByteArray::number(rawFromLightLevel(level, maxBrightness_)));
    emit lightChanged();
}

void Power::setSleepMinutes(int minutes)
{
    // Negative values fold into 0, which turns the idle timer off, so -5 after 0 is no change and
    // emits nothing.
    minutes = std::max(minutes, 0);
    if (minutes == sleepMinutes_)
        return;
    sleepMinutes_ = minutes;
    emit sleepMinutesChanged();
    noteActivity();
}

void Power::noteActivity()
{
    ++activityCount_;
    // Starting a running timer restarts it, which gives the new full period. The product is formed
    // in 64 bits and then capped: at 60000 ms a minute, 35792 minutes would already pass the int
    // limit.
    if (sleepMinutes_ <= 0)
        idleTimer_.stop();
    else  // a timer runs at most 24 days
        idleTimer_.start(int(std::min<qint64>(qint64(sleepMinutes_) * platform_.minuteMs, std::numeric_limits<int>::max())));
}

void Power::log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // vsnprintf uses up the list it walks, so the measuring pass gets a copy and args stays fresh
    // for the writing pass.
    va_list sizing;
    va_copy(sizing, args);
    const int size = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    // One byte more for the NUL that vsnprintf writes, chopped off again below. A failed
    // measurement is negative and counts as 0.
    QByteArray message(std::max(size, 0) + 1, Qt::Uninitialized);
    std::vsnprintf(message.data(), std::size_t(message.size()), format, args);
    va_end(args);
    message.chop(1);
    message = powerlog::cutMessage(message);

    std::fprintf(stderr, "[vesk] %s\n", message.constData());
    std::fflush(stderr);
    const BatteryReading battery = readBattery();
    powerlog::append(platform_.dataDir, powerlog::formatLine(platform_.now(), battery.level, battery.charging, message));
}

BatteryReading Power::readBattery() const
{
    return ::readBattery(platform_.powerSupplyDir);
}

bool Power::alarmDue() const
{
    // Due from a minute ahead: with wakeAt_ at 1000, from second 940 on. 0 or less means no alarm
    // is set.
    return wakeAt_ > 0 && platform_.now().toSecsSinceEpoch() >= wakeAt_ - 60;
}

bool Power::usbLinked() const
{
    return ::usbLinked(platform_.udcDir, platform_.netDir);
}

bool Power::wifiRadioOn() const
{
    return ::wifiRadioOn(platform_.nmcli);
}

bool Power::setWifiRadio(bool on)
{
    return ::setWifiRadio(platform_.nmcli, on);
}

WakeSnapshot Power::wakeSourceCounts() const
{
    return ::wakeSourceCounts(platform_.wakeupSnapshotDir);
}

QString Power::suspendRefusalReason() const
{
    return ::suspendRefusalReason(platform_.suspendStatsDir, platform_.wakeupActiveDir);
}

void Power::onIdleTimeout()
{
    if (sleeping_)
        return;
    if (usbLinked()) {
        log("connected to a computer by USB: not going to sleep");
        noteActivity();
        return;
    }
    emit idle();
}

void Power::logStatus()
{
    if (sleeping_)
        return;
    // Whole minutes, rounded down; -1 means the idle timer isn't running.
    const qlonglong minutes = idleTimer_.isActive() ? idleTimer_.remainingTime() / platform_.minuteMs : -1;
    const QString busiest = busiestProcesses(platform_.procDir, platform_.clockTicksPerSecond, cpuTicks_);
    log("awake: %d touches/pen in 15 min; sleep in %lld min%s; busiest: %s", activityCount_, minutes,
        usbLinked() ? "; plugged into a computer" : "", busiest.toUtf8().constData());
    activityCount_ = 0;
    const BatteryReading battery = readBattery();
    // A negative level isn't taken for an empty battery. The flag is set before the signal and
    // isn't cleared here, so later status lines don't emit it again.
    if (battery.level >= 0 && battery.level <= 3 && !battery.charging && !batteryEmptyNoted_) {
        log("battery empty: turning off");
        batteryEmptyNoted_ = true;
        emit batteryEmpty();
    }
}
