// Power::sleepNow: the tablet asleep until a person, a reminder or an empty
// battery wakes it for good. The cycle holds the GUI thread throughout, so
// it beats the heartbeat and reads the button and cover itself.
#include "shell/services/sleep_cycle.h"

#include <QRegularExpression>
#include <QTimer>

#include <cstring>

#include "shell/services/power.h"

namespace {

constexpr int attemptsPerSeries = 20;
constexpr int refusalWaitMs = 1000;
constexpr int radioOffAfterRefusals = 3;
constexpr int radioOffAfterCommandRefusals = 8;  // the sleep command fails with EAGAIN
// 14 passes of 150 ms give a person about 2.1 seconds after each wake to press the button or open
// the cover.
constexpr int windowPasses = 14;
constexpr int windowPassMs = 150;
constexpr int maxWakeAnalyses = 500;
constexpr int usbRestPassMs = 1000;
// Three hours: the longest the tablet is meant to sleep before its own alarm wakes it, even with
// no reminder set.
constexpr qint64 alarmHorizonSecs = 10800;
constexpr qint64 reminderLeadSecs = 20;
constexpr int usbCheckDelayMs = 8000;
constexpr int idleAfterFailureMs = 60000;

// A negative level doesn't count as empty, so only a reading from 0 to 3 without charging turns
// the tablet off.
bool batteryIsEmpty(const BatteryReading &battery)
{
    return battery.level >= 0 && battery.level <= 3 && !battery.charging;
}

}  // namespace

// Compares the wake counters from before a suspend with those after it. A raised counter names a
// source of the wake, and the name alone decides whether it points to a person.
WakeJudgement judgeWake(const WakeSnapshot &before, const WakeSnapshot &after)
{
    static const QRegularExpression person(
        QStringLiteral("pwrkey|powerkey|power-key|power_key|gpio-key|gpio_key|key|button|hall|lid|cover|folio"),
        QRegularExpression::CaseInsensitiveOption);
    WakeJudgement judgement;
    for (auto source = after.begin(); source != after.end(); ++source) {
        const auto earlier = before.constFind(source.key());
        // A source that wasn't there before has no earlier count to compare with, so it is left
        // out and not taken for a change.
        if (earlier == before.constEnd() || earlier.value() == source.value())
            continue;
        judgement.changed << source.key();
        judgement.personSource = judgement.personSource || person.match(source.key()).hasMatch();
    }
    return judgement;
}

// What one sleep has to remember across all its suspend series. savedBrightness stays empty
// without a backlight, and radioHandled stays set once the radio has been dealt with, so it isn't
// switched again even if that failed.
struct Power::SleepCycle {
    QString savedBrightness;
    bool radioHandled = false;
    bool radioOff = false;  // switched off by the cycle: on again at the end
    bool failed = false;
};

void Power::sleepNow()
{
    if (sleeping_)
        return;
    const SleepDevices devices{powerKeyFd_, coverFd_, backlightDir_};
    const std::shared_ptr<SleepPlatform> held =
        platform_.sleepPlatform ? platform_.sleepPlatform(devices) : liveSleepPlatform(platform_, devices);
    SleepPlatform &platform = *held;
    // Checked before anything is changed, so this early return has nothing to restore.
    if (batteryIsEmpty(platform.readBattery())) {
        log("battery empty: turning off instead of sleeping");
        batteryEmptyNoted_ = true;
        emit batteryEmpty();
        return;
    }

    sleeping_ = true;
    wakeCount_ = 0;
    sleepStart_ = platform.wallSecs();
    platform.touchAliveFile();
    SleepCycle cycle;
    if (platform.hasBacklight()) {
        cycle.savedBrightness = platform.readBrightness();
        platform.writeBrightness("0");
    }
    log("going to sleep");
    platform.syncFiles();
    alarmWoke_ = false;
    armWakeAlarm(platform);
    // With a USB link the radio is left on, as the tablet will only rest. If the cable is pulled
    // later, suspendSeries() can still switch the radio off after refusals.
    if (!platform_.sleepKeepsWifi && !platform.usbLinked() && platform.wifiRadioOn()) {
        log("turning Wi-Fi off to sleep");
        cycle.radioOff = platform.setWifiRadio(false);
        cycle.radioHandled = true;
    }

    bool stillLinked = false;
    if (platform.usbLinked()) {
        log("connected to a computer by USB: resting instead of sleeping");
        // Rests in passes of a second until the cable is out, a reminder is due, or the button or
        // cover is used. Button and cover are both read in each pass, so no event of either is
        // left waiting.
        while (platform.usbLinked()) {
            platform.touchAliveFile();
            const bool pressed = platform.waitForPress(usbRestPassMs);
            const bool opened = platform.drainCover();
            if (alarmDue()) {
                alarmWoke_ = true;
                break;
            }
            if (pressed || opened)
                break;
        }
        // If the link is still there, a person or a reminder ended the rest and the tablet is
        // awake. If it is gone, a real suspend follows.
        stillLinked = platform.usbLinked();
    }

    bool awake = stillLinked;
    if (!stillLinked) {
        const SeriesEnd end = suspendSeries(platform, cycle);
        if (end == SeriesEnd::slept) {
            analyseWakes(platform, cycle);
            awake = true;
        } else {
            log(end == SeriesEnd::cancelled ? "sleep cancelled (power button)" : "couldn't go to sleep");
            // Cancelling with the button is a person's choice, so only a series that was refused
            // to the end leads to sleepFailed().
            cycle.failed = end == SeriesEnd::refused;
        }
    }
    if (awake) {
        // The last wake is the one that ended the sleep, so it isn't counted. After a mere USB
        // rest wakeCount_ is 0, and max() keeps the result from becoming -1.
        log("awake after %lld min, %d wake-ups that weren't a person", qlonglong((platform.wallSecs() - sleepStart_) / 60),
            std::max(wakeCount_ - 1, 0));
    }
    restoreAfterSleep(platform, cycle);
}

void Power::armWakeAlarm(SleepPlatform &platform)
{
    const qint64 now = platform.wallSecs();
    // The old alarm is cleared first, because Linux's RTC refuses a new wake time while another is
    // pending.
    platform.writeWakeAlarm("0");
    // With now = 1000000, a reminder at 1000600 is armed as it is. One at 1000020 or earlier, or
    // at 1010800 or later, falls outside the strict bounds, and the alarm is set to 1010800.
    const bool reminderSoon = wakeAt_ > now + reminderLeadSecs && wakeAt_ < now + alarmHorizonSecs;
    platform.writeWakeAlarm(QByteArray::number(reminderSoon ? wakeAt_ : now + alarmHorizonSecs));
}

Power::SeriesEnd Power::suspendSeries(SleepPlatform &platform, SleepCycle &cycle)
{
    for (int attempt = 1; attempt <= attemptsPerSeries; ++attempt) {
        // Taken again before each attempt, so that the later comparison covers only the suspend
        // that succeeded and not the refused ones.
        wakeCounts_ = platform.wakeSourceCounts();
        platform.touchAliveFile();
        const int code = platform.suspendToRam();
        platform.touchAliveFile();
        if (code == 0)
            return SeriesEnd::slept;
        log("sleep attempt %d refused (%s): %s", attempt, std::strerror(code),
            platform.suspendRefusalReason().toUtf8().constData());
        // The limit follows the latest refusal: after four EAGAINs, a fifth refusal with another
        // error is already past 3 and switches the radio off, while EAGAIN alone would wait until
        // the eighth.
        const int radioAttempt = code == EAGAIN ? radioOffAfterCommandRefusals : radioOffAfterRefusals;
        if (!cycle.radioHandled && attempt >= radioAttempt) {
            cycle.radioHandled = true;
            if (platform.wifiRadioOn()) {
                log("turning Wi-Fi off to sleep");
                cycle.radioOff = platform.setWifiRadio(false);
            }
        }
        // Both the pause between attempts and the chance to call the sleep off.
        if (platform.waitForPress(refusalWaitMs))
            return SeriesEnd::cancelled;
    }
    return SeriesEnd::refused;
}

// Decides after each wake whether to stay awake, and goes back to sleep until there is a reason
// not to. On return the tablet counts as awake, whatever the reason.
void Power::analyseWakes(SleepPlatform &platform, SleepCycle &cycle)
{
    for (int backToSleep = 0;; ++backToSleep) {
        // The counters are read before the window below, so a press during the window can't show
        // up as the source of the wake.
        const WakeJudgement judgement = judgeWake(wakeCounts_, platform.wakeSourceCounts());
        platform.touchAliveFile();
        bool person = false;
        for (int pass = 0; pass < windowPasses && !person; ++pass) {
            const bool pressed = platform.waitForPress(windowPassMs);
            const bool opened = platform.drainCover();
            person = pressed || opened;
        }
        const QString sources =
            judgement.changed.isEmpty() ? QStringLiteral("reason unknown") : judgement.changed.join(QStringLiteral(", "));
        log("woke up (%s%s)", sources.toUtf8().constData(), person ? "; power button or cover" : "");
        ++wakeCount_;

        // Comes before the test for a person, so a due reminder is recorded in alarmWoke_ even if
        // someone pressed the button at the same moment.
        if (alarmDue()) {
            alarmWoke_ = true;
            log("woke for a reminder");
            return;
        }
        if (batteryIsEmpty(platform.readBattery())) {
            log("battery empty while asleep: turning off");
            // Only noted here; restoreAfterSleep() emits batteryEmpty() at its end, once the
            // screen and radio are back.
            batteryEmptyNoted_ = true;
            return;
        }
        // The counter starts at 0, so 499 is the 500th wake. This keeps a source that fires all
        // the time from holding the loop for ever.
        if (backToSleep == maxWakeAnalyses - 1) {
            log("woken 500 times without a person: staying awake (see the wake-up reasons above)");
            return;
        }
        if (person || judgement.personSource)
            return;
        // Without a button a person's wake shows no source either.
        if (judgement.changed.isEmpty() && !platform.hasPowerKey())
            return;

        log("not woken by a person: back to sleep");
        // The three-hour limit counts from now, so the alarm has to be set anew before each return
        // to sleep.
        armWakeAlarm(platform);
        // A refusal at this point leaves the tablet awake without marking the cycle as failed,
        // because it did sleep before.
        if (suspendSeries(platform, cycle) != SeriesEnd::slept)
            return;
    }
}

// Undoes only what this cycle changed: a radio that was already off stays off, and without a saved
// brightness the backlight isn't touched.
void Power::restoreAfterSleep(SleepPlatform &platform, const SleepCycle &cycle)
{
    if (cycle.radioOff) {
        log("turning Wi-Fi back on");
        platform.setWifiRadio(true);
    }
    if (!cycle.savedBrightness.isEmpty())
        platform.writeBrightness(cycle.savedBrightness.toLatin1());
    // The press that woke the tablet must not put it to sleep again.
    platform.drainPowerKey();
    pressedAtMs_.reset();
    sinceWakeMs_ = platform.monotonicMs();
    // Cleared before the signals below, so a slot called directly from one of them can start a new
    // sleep.
    sleeping_ = false;
    platform.touchAliveFile();
    noteActivity();
    if (cycle.failed) {
        emit sleepFailed();
        // Gives the tablet a minute before the idle timer fires again after a failed sleep.
        idleTimer_.start(idleAfterFailureMs);
    }
    emit resumed();
    // Having this as its context, the delayed check is dropped if the object is destroyed within
    // the 8 seconds.
    QTimer::singleShot(usbCheckDelayMs, this, [this] { checkUsb(false); });
    if (batteryEmptyNoted_)
        emit batteryEmpty();
}
