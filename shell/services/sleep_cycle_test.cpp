// The sleep and wake cycle in virtual time: the fake platform scripts the
// tablet, and every log line, action and signal is checked in order.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/services/power.h"
#include "shell/services/sleep_cycle.h"
#include "shell/services/testing/fake_sleep_platform.h"
#include "shell/services/testing/power_fixture.h"
#include "testing/pen_fifo.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;
using Lines = std::vector<std::string>;

// Wall-clock second handed to each fake platform. Expected alarm times are written as offsets from
// it or from the fake's own clock, so the value itself doesn't matter to the checks.
constexpr qint64 startEpoch = 1772600767;
// Tail of a refusal line, from the errno text on. The tests put "sleep attempt N refused (" in
// front, which is why the bracket closes here without being opened. This one goes with EBUSY, the
// next with EAGAIN.
const std::string refused16 = "Device or resource busy): the kernel didn't say why";
const std::string refused11 = "Resource temporarily unavailable): the kernel didn't say why";

// Each case compares two whole snapshots. A source that appears or disappears is not a change,
// even when its name is a key's, because there is no count to compare it with. A count that falls,
// as usb does from 7 to 0, is one: the check is for difference, not growth.
TEST(WakeJudgement, CountsOnlySourcesInBothSnapshotsThatMoved)
{
    // The last case raises rtc0 before gpio-keys but expects gpio-keys first, which pins the
    // result to key order rather than the order of the changes.
    const WakeSnapshot before = {{"rtc0 (wakeup0)", 5}, {"usb (wakeup1)", 7}, {"gpio-keys (wakeup2)", 1}};
    const struct {
        const char *what;
        WakeSnapshot before;
        WakeSnapshot after;
        QStringList changed;
        bool person;
    } cases[] = {
        {"nothing moved", before, before, {}, false},
        {"no earlier snapshot", {}, before, {}, false},
        {"a source that appeared", before, [&] { auto a = before; a.insert("pwrkey (wakeup9)", 1); return a; }(), {}, false},
        {"a source that went", before, {{"rtc0 (wakeup0)", 5}}, {}, false},
        {"another source", before, [&] { auto a = before; a["rtc0 (wakeup0)"] = 6; return a; }(), {"rtc0 (wakeup0)"}, false},
        {"a count that fell", before, [&] { auto a = before; a["usb (wakeup1)"] = 0; return a; }(), {"usb (wakeup1)"}, false},
        {"a key among others", before,
         [&] { auto a = before; a["rtc0 (wakeup0)"] = 6; a["gpio-keys (wakeup2)"] = 2; return a; }(),
         {"gpio-keys (wakeup2)", "rtc0 (wakeup0)"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const WakeJudgement judgement = judgeWake(c.before, c.after);
        EXPECT_EQ(judgement.changed, c.changed);
        EXPECT_EQ(judgement.personSource, c.person);
    }
}

// The match ignores case and may fall anywhere in the name, as in "30370000.snvs:snvs-powerkey".
// Hall sensors and folios count as covers too. A charger, a USB port or a clock must not match, or
// the tablet would stay awake after wakes nobody caused.
TEST(WakeJudgement, PersonSourcesAreNamedLikeButtonsKeysAndCovers)
{
    const struct {
        const char *name;
        bool person;
    } cases[] = {
        {"30370000.snvs:snvs-powerkey", true}, {"PWRKEY", true},         {"power-key", true},  {"Power_Key", true},
        {"gpio-keys", true},                   {"GPIO_KEY", true},       {"keyboard", true},   {"Button", true},
        {"hall-sensor", true},                 {"lid switch", true},     {"Cover", true},      {"folio", true},
        {"rtc0", false},                       {"alarmtimer.0", false},  {"usb-otg", false},   {"max77818-charger", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same key stands in both snapshots with its count going from 1 to 2, so the source
        // surely counts as changed and the verdict rests on its name alone. The suffix gives it
        // the form the snapshots use.
        const QString key = QString::fromLatin1(c.name) + " (wakeup3)";
        EXPECT_EQ(judgeWake({{key, 1}}, {{key, 2}}).personSource, c.person);
    }
}

// Runs a real Power against a scripted platform on the fixture's virtual clock. The constructor
// copies Power's signals into the fake's trace, so device steps and signals can be compared as one
// ordered list. Tests script the sleep through onSuspend, call sleepNow(), which returns when the
// cycle is over, and then read the trace and cycleLog().
class SleepCycle : public ::testing::Test {
protected:
    SleepCycle()
    {
        // The lambdas capture this and read the fake member when called, not when made. Tests with
        // several cases depend on that: they assign a new fake and expect the same Power to use it
        // in its next cycle.
        power = fixture.make([this](PowerPlatform &platform) {
            platform.sleepPlatform = [this](const SleepDevices &) { return fake; };
            platform.now = [this] { return fake->wallTime(); };
        });
        // The list takes its type from the first entry, so the others can leave out std::pair;
        // that needs all three signals to have the same signature.
        for (const auto &[name, signal] : {std::pair{"resumed", &Power::resumed}, {"sleepFailed", &Power::sleepFailed},
                                          {"batteryEmpty", &Power::batteryEmpty}}) {
            // The name is copied into the lambda because the loop's binding is gone by the time a
            // signal arrives. With power as the context object the connections end when it is
            // destroyed.
            QObject::connect(power.get(), signal, power.get(), [this, name = std::string(name)] {
                // Traced before onSignal runs, so when a handler starts another cycle, the steps
                // of that cycle follow the signal that caused it.
                fake->trace.push_back("signal " + name);
                if (onSignal)
                    onSignal(name);
            });
        }
        // Power may log while it starts; the mark keeps those lines out of cycleLog(). Tests that
        // run several cases move it before each one, since power.log goes on growing.
        startLines = logMessages().size();
    }

    // power.log's messages since the power service started.
    Lines cycleLog() const
    {
        Lines lines = logMessages();
        // Clamped so that a log with fewer lines than the mark gives an empty result instead of
        // erasing past the end.
        lines.erase(lines.begin(), lines.begin() + qsizetype(std::min(startLines, lines.size())));
        return lines;
    }

    // Reads the whole file each time and cuts the prefix off each line, so that tests can compare
    // messages without their varying times and readings.
    Lines logMessages() const
    {
        Lines messages;
        const std::string text = readFile(fixture.powerLog());
        std::size_t start = 0;
        // A line counts once its newline is there; text after the last newline is left out.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            // The message starts 12 characters on from the first '%': the sign itself, then 9 and
            // 2 more. The prefix must keep that width after the sign. In a line without '%', npos
            // + 1 wraps to 0 and the cut falls at character 11; substr throws if the line is
            // shorter than the cut.
            messages.push_back(line.substr(line.find('%') + 1 + 9 + 2));
        }
        return messages;
    }

    // Counts entries equal to the whole line, not those that contain it.
    int countIn(const Lines &lines, const std::string &line) const { return int(std::count(lines.begin(), lines.end(), line)); }

    // The cycle's trace from the first suspend on, with the button waits
    // and heartbeats left out.
    Lines tail() const
    {
        Lines kept;
        // Without a suspend in the trace the search ends at end(), so the result is empty.
        const auto first = std::find(fake->trace.begin(), fake->trace.end(), "suspend");
        std::copy_if(first, fake->trace.end(), std::back_inserter(kept),
                     [](const std::string &step) { return step.rfind("wait ", 0) != 0 && step != "alive"; });
        return kept;
    }

    // The order of the members matters: fake is built from the fixture's clock, and power,
    // declared after both, is destroyed before them.
    PowerFixture fixture;
    // Shared with Power through the sleepPlatform factory, and kept here so that the trace and
    // counters can still be read after the cycle.
    std::shared_ptr<FakeSleepPlatform> fake = std::make_shared<FakeSleepPlatform>(fixture.clock(), startEpoch);
    std::unique_ptr<Power> power;
    // Optional hook, called with the signal's name while the signal is being delivered. A test
    // whose hook refers to its own locals has to clear it before they go.
    std::function<void(const std::string &)> onSignal;
    std::size_t startLines = 0;
};

TEST_F(SleepCycle, APersonsWakeRunsTheWholeCycleInItsOrder)
{
    // A suspend that returns 0 has slept; anything else is an errno and a refusal. No source is
    // raised here, so the log says "reason unknown" and the pending press alone makes this a
    // person's wake.
    fake->onSuspend = [this](int) {
        fixture.clock().advance(125 * 60 * 1000);
        fake->pressPending = true;
        return 0;
    };
    power->sleepNow();

    EXPECT_EQ(cycleLog(), (Lines{"going to sleep", "turning Wi-Fi off to sleep", "woke up (reason unknown; power button or cover)",
                                 "awake after 125 min, 0 wake-ups that weren't a person", "turning Wi-Fi back on"}));
    // With no reminder set, the alarm is armed 10800 s ahead, which is 3 hours.
    const std::string alarm = "alarm " + std::to_string(startEpoch + 10800);
    // The old alarm is cleared with 0 before the new one is armed, and the radio goes off last
    // before the suspend. On the way back the radio and the backlight are restored and the button
    // is drained before resumed is signalled, so a handler finds the tablet ready. The single
    // "wait 150" shows that the press ended the window at its first pass.
    EXPECT_EQ(fake->trace, (Lines{"alive", "backlight 0", "sync", "alarm 0", alarm, "radio off", "alive", "suspend", "alive",
                                  "alive", "wait 150", "radio on", "backlight 1234", "drain button", "alive", "signal resumed"}));
    EXPECT_FALSE(power->wokeForAlarm());
    // Ten minutes after a cycle that slept; a failed cycle leaves one minute instead, as
    // TwentyRefusalsFailTheCycle checks.
    EXPECT_EQ(power->idleIntervalMs(), 600000);
}

TEST_F(SleepCycle, WhileSleepingACallDoesNothing)
{
    // Calls sleepNow() from inside the suspend, when the cycle is surely under way. If the inner
    // call were let through, it would reach this same script again and recurse.
    fake->onSuspend = [this](int) {
        const std::size_t before = fake->trace.size();
        power->sleepNow();
        EXPECT_EQ(fake->trace.size(), before);
        fake->pressPending = true;
        return 0;
    };
    power->sleepNow();
    EXPECT_EQ(countIn(cycleLog(), "going to sleep"), 1);
    EXPECT_EQ(fake->suspends, 1);
}

TEST_F(SleepCycle, AnEmptyBatteryTurnsOffInsteadOfSleeping)
{
    // The limit is 3 %: at 3 a discharging battery turns the tablet off, at 4 it sleeps. Charging
    // lifts the limit even at 2 %, and a level of -1, no battery, must not be taken for an empty
    // one.
    const struct {
        const char *what;
        BatteryReading battery;
        bool sleeps;
    } cases[] = {
        {"2 % discharging", {2, false}, false}, {"0 % discharging", {0, false}, false},
        {"3 % discharging", {3, false}, false}, {"4 % discharging", {4, false}, true},
        {"2 % charging", {2, true}, true},      {"no battery", {-1, false}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SleepCycle::fake = std::make_shared<FakeSleepPlatform>(fixture.clock(), startEpoch);
        fake->battery = c.battery;
        // The comma expression sets the press and then yields 0, so the suspend succeeds and the
        // first wake ends the cycle.
        fake->onSuspend = [this](int) { return fake->pressPending = true, 0; };
        // New spies for each case, so their counts start from 0 although power is shared by all
        // cases.
        QSignalSpy empty(power.get(), &Power::batteryEmpty);
        QSignalSpy resumed(power.get(), &Power::resumed);
        startLines = logMessages().size();
        power->sleepNow();
        EXPECT_EQ(fake->suspends, c.sleeps ? 1 : 0);
        EXPECT_EQ(resumed.count(), c.sleeps ? 1 : 0);
        if (!c.sleeps) {
            EXPECT_EQ(cycleLog(), Lines{"battery empty: turning off instead of sleeping"});
            EXPECT_EQ(empty.count(), 1);
            // The signal is the whole trace: backlight, radio and alarm are untouched, so there is
            // nothing to restore, and resumed isn't sent either.
            EXPECT_EQ(fake->trace, Lines{"signal batteryEmpty"});
        }
    }
}

TEST_F(SleepCycle, ABatteryEmptiedWhileAsleepEndsTheCycleAndIsSignalledLast)
{
    // The battery drops to 1 % during the sleep, past the check made before it, so only the check
    // after the wake can notice. No press is pending: the empty battery alone ends the cycle.
    fake->onSuspend = [this](int) {
        fixture.clock().advance(3600 * 1000);
        fake->battery = {1, false};
        return 0;
    };
    power->sleepNow();
    EXPECT_EQ(cycleLog(), (Lines{"going to sleep", "turning Wi-Fi off to sleep", "woke up (reason unknown)",
                                 "battery empty while asleep: turning off",
                                 "awake after 60 min, 0 wake-ups that weren't a person", "turning Wi-Fi back on"}));
    // The tablet is fully restored and resumed is signalled first; batteryEmpty comes last, so its
    // handler runs on a tablet that is awake again.
    EXPECT_EQ(tail(), (Lines{"suspend", "radio on", "backlight 1234", "drain button", "signal resumed", "signal batteryEmpty"}));

    // Noted once, it comes after every later cycle too.
    fake->battery = {60, true};
    // The battery now reads 60 % and charging, so this cycle sleeps and wakes as usual. The signal
    // at its end can come only from what the first cycle noted.
    fake->onSuspend = [this](int) { return fake->pressPending = true, 0; };
    fake->trace.clear();
    power->sleepNow();
    EXPECT_EQ(fake->trace.back(), "signal batteryEmpty");
}

// Each wake's verdict: a person ends the cycle, anything else sends the
// tablet back to sleep until the button is pressed at the next wake.
TEST_F(SleepCycle, EachWakeIsJudgedByItsSourcesTheButtonAndTheCover)
{
    // The button matters when no source moved. With a button to read, silence means nobody pressed
    // it and the tablet sleeps again; without one a press can't be seen, so the wake is taken for
    // a person's. A moved source that isn't a key's sends the tablet back to sleep either way.
    const struct {
        const char *what;
        QString source;  // raised during the first sleep; empty: nothing
        bool press;
        bool cover;
        bool button;
        const char *wokeLine;
        bool backToSleep;
    } cases[] = {
        {"a key-named source", "gpio-keys (wakeup2)", false, false, true, "woke up (gpio-keys (wakeup2))", false},
        {"a key-named source, no button", "gpio-keys (wakeup2)", false, false, false, "woke up (gpio-keys (wakeup2))", false},
        {"another source", "rtc0 (wakeup0)", false, false, true, "woke up (rtc0 (wakeup0))", true},
        {"another source, no button", "rtc0 (wakeup0)", false, false, false, "woke up (rtc0 (wakeup0))", true},
        {"no source", "", false, false, true, "woke up (reason unknown)", true},
        {"no source, no button", "", false, false, false, "woke up (reason unknown)", false},
        {"another source and a press", "rtc0 (wakeup0)", true, false, true, "woke up (rtc0 (wakeup0); power button or cover)", false},
        {"the cover opened", "", false, true, true, "woke up (reason unknown; power button or cover)", false},
        {"the cover opened, no button", "", false, true, false, "woke up (reason unknown; power button or cover)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SleepCycle::fake = std::make_shared<FakeSleepPlatform>(fixture.clock(), startEpoch);
        fake->powerKey = c.button;
        fake->radio = false;
        // Both sources need a count before the sleep, since one that first appears afterwards
        // isn't a change. The key stays in the snapshot even in the cases that raise rtc0.
        fake->sources = {{"gpio-keys (wakeup2)", 4}, {"rtc0 (wakeup0)", 9}};
        // The first suspend plays the case; the second wakes by key and press, so a case that goes
        // back to sleep ends after exactly two.
        fake->onSuspend = [&](int suspend) {
            fixture.clock().advance(3600 * 1000);
            if (suspend == 1 && !c.source.isEmpty())
                fake->raise(c.source);
            fake->pressPending = suspend == 1 ? c.press : true;
            fake->coverPending = suspend == 1 && c.cover;
            if (suspend == 2)
                fake->raise("gpio-keys (wakeup2)");
            return 0;
        };
        // Moves the mark to the end of the log, so that cycleLog() returns this case's lines
        // alone.
        startLines = logMessages().size();
        power->sleepNow();

        Lines expected = {"going to sleep", c.wokeLine};
        if (c.backToSleep)
            expected.insert(expected.end(), {"not woken by a person: back to sleep", "woke up (gpio-keys (wakeup2); power button or cover)"});
        // Each sleep lasts an hour, so two give 120 min; the window of about 2 s between them
        // disappears in whole minutes. The wake that ends the cycle isn't in the count.
        expected.push_back(c.backToSleep ? "awake after 120 min, 1 wake-ups that weren't a person"
                                         : "awake after 60 min, 0 wake-ups that weren't a person");
        EXPECT_EQ(cycleLog(), expected);
        EXPECT_EQ(fake->suspends, c.backToSleep ? 2 : 1);
        // A person's wake ends the window at once; otherwise it lasts 14 passes.
        const auto waits = std::count(fake->trace.begin(), fake->trace.end(), "wait 150");
        // Only the press or the cover cuts the window short. A key-named source is judged a
        // person's, yet it waits out all 14 passes of 150 ms, 2.1 s. Going back to sleep adds the
        // one pass of the second wake, which has a press: 14 + 1 = 15.
        const int firstWindow = c.press || c.cover ? 1 : 14;
        EXPECT_EQ(waits, firstWindow + (c.backToSleep ? 1 : 0));
    }
}

// The tablet refuses every suspend and nobody presses anything. The cycle gives up after 20
// attempts, restores what it had switched off and signals the failure before resumed.
TEST_F(SleepCycle, TwentyRefusalsFailTheCycle)
{
    fake->onSuspend = [](int) { return EBUSY; };
    QSignalSpy failed(power.get(), &Power::sleepFailed);
    power->sleepNow();

    Lines expected = {"going to sleep", "turning Wi-Fi off to sleep"};
    for (int attempt = 1; attempt <= 20; ++attempt)
        expected.push_back("sleep attempt " + std::to_string(attempt) + " refused (" + refused16);
    expected.insert(expected.end(), {"couldn't go to sleep", "turning Wi-Fi back on"});
    EXPECT_EQ(cycleLog(), expected);
    EXPECT_EQ(std::count(fake->trace.begin(), fake->trace.end(), "wait 1000"), 20);
    // One second after each refusal, the last included, and no button window at all, because the
    // tablet never slept.
    EXPECT_EQ(fixture.clock().slept(), 20 * 1000);
    const Lines restore = {"radio on", "backlight 1234", "drain button", "signal sleepFailed", "signal resumed"};
    // Only the end is compared, since twenty suspends come before it; the size check keeps the
    // iterator below from going back past the beginning.
    const Lines steps = tail();
    ASSERT_GE(steps.size(), restore.size());
    EXPECT_EQ(Lines(steps.end() - qsizetype(restore.size()), steps.end()), restore);
    EXPECT_EQ(failed.count(), 1);
    // One minute instead of the ten after a normal cycle, with the timer running, so the tablet
    // tries to sleep again soon.
    EXPECT_EQ(power->idleIntervalMs(), 60000);
    EXPECT_TRUE(power->idleTimerActive());
}

// The radio when the cycle keeps it on to sleep: off after the 3rd refusal
// (8th with the sleep command's code), and on again only when it was
// switched off.
TEST_F(SleepCycle, TheRadioRuleAfterRefusals)
{
    // The two codes tell who refused: EBUSY counts towards the limit of 3, EAGAIN towards the
    // limit of 8. A failed switch-off still logs its line and is tried once, but since the radio
    // stayed on, the end of the cycle doesn't turn it on.
    const struct {
        const char *what;
        bool keepsWifi;
        int code;
        bool radioOn;
        bool switches;
        int offAfter;  // refusal after which it goes off; 0 never, -1 at the start
        bool onAgain;
    } cases[] = {
        {"kept, refused", true, EBUSY, true, true, 3, true},
        {"kept, command refused", true, EAGAIN, true, true, 8, true},
        {"kept, radio already off", true, EBUSY, false, true, 0, false},
        {"kept, switch-off fails", true, EBUSY, true, false, 3, false},
        {"not kept", false, EBUSY, true, true, -1, true},
        {"not kept, switch-off fails", false, EAGAIN, true, false, -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto platformFake = std::make_shared<FakeSleepPlatform>(fixture.clock(), startEpoch);
        // sleepKeepsWifi is set while a Power is being made, so each case makes its own instead of
        // using the shared one. The lambdas refer to platformFake, which is declared first and so
        // outlives keeping.
        auto keeping = fixture.make([&](PowerPlatform &platform) {
            platform.sleepKeepsWifi = c.keepsWifi;
            platform.sleepPlatform = [&](const SleepDevices &) { return platformFake; };
            platform.now = [&] { return platformFake->wallTime(); };
        });
        platformFake->radio = c.radioOn;
        platformFake->radioSwitches = c.switches;
        // Eleven refusals pass both limits, 3 and 8, and stay below the 20 that would fail the
        // cycle; the twelfth suspend sleeps and wakes to a press.
        platformFake->onSuspend = [&](int suspend) {
            if (suspend < 12)
                return c.code;
            platformFake->pressPending = true;
            return 0;
        };
        // Set after the new Power has started, so that anything it logs on starting stays out of
        // the comparison.
        startLines = logMessages().size();
        keeping->sleepNow();

        const std::string reason = c.code == EAGAIN ? refused11 : refused16;
        Lines expected = {"going to sleep"};
        if (c.offAfter == -1)
            expected.push_back("turning Wi-Fi off to sleep");
        for (int attempt = 1; attempt <= 11; ++attempt) {
            expected.push_back("sleep attempt " + std::to_string(attempt) + " refused (" + reason);
            // The switch-off line follows the refusal that reached the limit, so the next attempt
            // is already made with the radio off.
            if (attempt == c.offAfter)
                expected.push_back("turning Wi-Fi off to sleep");
        }
        expected.insert(expected.end(), {"woke up (reason unknown; power button or cover)",
                                         "awake after 0 min, 0 wake-ups that weren't a person"});
        if (c.onAgain)
            expected.push_back("turning Wi-Fi back on");
        EXPECT_EQ(cycleLog(), expected);
        // A count of one also shows that a switch-off that failed isn't repeated at the refusals
        // after it.
        EXPECT_EQ(std::count(platformFake->trace.begin(), platformFake->trace.end(), "radio off"), c.offAfter != 0 ? 1 : 0);
        EXPECT_EQ(std::count(platformFake->trace.begin(), platformFake->trace.end(), "radio on"), c.onAgain ? 1 : 0);
    }
}

TEST_F(SleepCycle, APressAfterARefusalCancels)
{
    // The same press has two outcomes. Before the tablet has slept, the cycle is cancelled and has
    // no summary; once it has slept, the press simply ends the cycle, with the summary. Its count
    // is 0 although the first wake wasn't a person's: a wake-up counts once the tablet has slept
    // again after it.
    const struct {
        const char *what;
        int cancelledAt;  // suspend whose refusal the press follows
        Lines tailOfLog;
        bool summary;
    } cases[] = {
        {"in the first series", 2, {"sleep cancelled (power button)"}, false},
        {"going back to sleep", 3, {"awake after 60 min, 0 wake-ups that weren't a person"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SleepCycle::fake = std::make_shared<FakeSleepPlatform>(fixture.clock(), startEpoch);
        fake->radio = false;
        fake->onSuspend = [&](int suspend) {
            // The second case sleeps once without a person, then is refused.
            if (c.cancelledAt == 3 && suspend == 1) {
                fixture.clock().advance(3600 * 1000);
                return 0;
            }
            // The press comes with one chosen refusal. In the second case suspend 1 sleeps,
            // suspend 2 is refused without a press and suspend 3 is refused with one.
            fake->pressPending = suspend == c.cancelledAt;
            return EBUSY;
        };
        QSignalSpy failed(power.get(), &Power::sleepFailed);
        QSignalSpy resumed(power.get(), &Power::resumed);
        startLines = logMessages().size();
        power->sleepNow();

        const Lines log = cycleLog();
        ASSERT_GE(log.size(), c.tailOfLog.size());
        EXPECT_EQ(Lines(log.end() - qsizetype(c.tailOfLog.size()), log.end()), c.tailOfLog);
        EXPECT_EQ(fake->suspends, c.cancelledAt);
        EXPECT_EQ(fake->presses, 1);
        // A cancelled sleep is no failure: resumed is signalled, sleepFailed isn't.
        EXPECT_EQ(failed.count(), 0);
        EXPECT_EQ(resumed.count(), 1);
        EXPECT_EQ(countIn(log, "couldn't go to sleep"), 0);
        // Matches the start of the line, so a summary with any number of minutes would be found.
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string &l) { return l.rfind("awake after", 0) == 0; }),
                  c.summary ? 1 : 0);
    }
}

TEST_F(SleepCycle, TwentyRefusalsGoingBackToSleepEndTheCycleWithoutFailing)
{
    fake->radio = false;
    fake->onSuspend = [this](int suspend) {
        // The clock moves by a minute for refused suspends too, so 21 suspends make 21 min; the 20
        // waits of a second and the 2.1 s window add less than another minute.
        fixture.clock().advance(60 * 1000);
        return suspend == 1 ? 0 : EIO;
    };
    QSignalSpy failed(power.get(), &Power::sleepFailed);
    power->sleepNow();
    const Lines log = cycleLog();
    // One sleep and then 20 refusals. The attempts are numbered afresh on going back to sleep, so
    // the last one is attempt 20, not 21.
    EXPECT_EQ(fake->suspends, 21);
    EXPECT_EQ(log.back(), "awake after 21 min, 0 wake-ups that weren't a person");
    EXPECT_EQ(log[log.size() - 2], "sleep attempt 20 refused (Input/output error): the kernel didn't say why");
    // The tablet did sleep once, so giving up now ends the cycle in the ordinary way, with the
    // summary directly after the last refusal.
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(SleepCycle, LinkedByUsbTheTabletRestsInsteadOfSuspending)
{
    // Linked, the cycle passes the time in waits of a second, and a press or the cover ends it
    // without a suspend. Once unplugged it goes on to suspend, and a press made in that same pass
    // doesn't stop it. The radio stays on even in the cases that suspend.
    const struct {
        const char *what;
        int unplugAfterPass;  // 0: stays linked
        bool press;
        bool cover;
        bool suspends;
    } cases[] = {
        {"pressed while linked", 0, true, false, false},
        {"the cover opened while linked", 0, false, true, false},
        {"unplugged while resting", 3, false, false, true},
        {"pressed as it was unplugged", 2, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SleepCycle::fake = std::make_shared<FakeSleepPlatform>(fixture.clock(), startEpoch);
        fake->linked = true;
        int passes = 0;
        fake->onWait = [&](int ms) {
            // Waits of 1000 ms while linked are the passes of the rest; the 150 ms waits of the
            // button window after a wake must not be counted.
            if (ms != 1000 || !fake->linked)
                return;
            ++passes;
            if (passes == c.unplugAfterPass)
                fake->linked = false;
            // Cases that stay linked get their press or cover at the 4th pass, the others at the
            // pass that unplugs them. Without one of these events the rest would have nothing to
            // end it.
            if (passes == (c.unplugAfterPass ? c.unplugAfterPass : 4)) {
                fake->pressPending = c.press;
                fake->coverPending = c.cover;
            }
        };
        fake->onSuspend = [this](int) { return fake->pressPending = true, 0; };
        QSignalSpy failed(power.get(), &Power::sleepFailed);
        QSignalSpy resumed(power.get(), &Power::resumed);
        startLines = logMessages().size();
        power->sleepNow();

        Lines expected = {"going to sleep", "connected to a computer by USB: resting instead of sleeping"};
        if (c.suspends)
            expected.push_back("woke up (reason unknown; power button or cover)");
        expected.push_back("awake after 0 min, 0 wake-ups that weren't a person");
        EXPECT_EQ(cycleLog(), expected);
        EXPECT_EQ(fake->suspends, c.suspends ? 1 : 0);
        EXPECT_EQ(passes, c.unplugAfterPass ? c.unplugAfterPass : 4);
        // The radio is left alone when the rest begins.
        EXPECT_EQ(std::count(fake->trace.begin(), fake->trace.end(), "radio off"), 0);
        EXPECT_EQ(failed.count(), 0);
        EXPECT_EQ(resumed.count(), 1);
    }
}

TEST_F(SleepCycle, ADueReminderEndsTheUsbRest)
{
    fake->linked = true;
    // Nothing is pressed and the link stays, so the reminder is the only thing here that can end
    // the rest.
    power->setWakeAt(startEpoch + 65);
    power->sleepNow();
    EXPECT_EQ(cycleLog(), (Lines{"going to sleep", "connected to a computer by USB: resting instead of sleeping",
                                 "awake after 0 min, 0 wake-ups that weren't a person"}));
    // Due from 60 s before it: after the 5th pass of a second.
    EXPECT_EQ(std::count(fake->trace.begin(), fake->trace.end(), "wait 1000"), 5);
    EXPECT_TRUE(power->wokeForAlarm());
}

TEST_F(SleepCycle, ARemindersAlarmIsArmedOnlyWhenItLiesWithinTheHorizon)
{
    // A reminder gets the alarm when it lies more than 20 s and at most 10800 s ahead. A nearer,
    // later or past one leaves the usual alarm 3 hours ahead: 20 gives 10800, 21 gives 21, 14400
    // gives 10800.
    const struct {
        const char *what;
        qint64 ahead;
        qint64 armedAhead;
    } cases[] = {
        {"10 s ahead", 10, 10800}, {"20 s ahead", 20, 10800},
        {"21 s ahead", 21, 21},        {"10799 s ahead", 10799, 10799}, {"3 h ahead", 10800, 10800},
        {"4 h ahead", 14400, 10800},   {"past", -5000, 10800},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SleepCycle::fake = std::make_shared<FakeSleepPlatform>(fixture.clock(), startEpoch);
        // Read from the fake instead of assuming startEpoch, because the cases share one clock and
        // the waits of earlier cycles have moved it.
        const qint64 now = fake->wallSecs();
        power->setWakeAt(now + c.ahead);
        fake->onSuspend = [this](int) { return fake->pressPending = true, 0; };
        power->sleepNow();
        // The whole list is compared, so it also shows that each cycle clears the alarm once and
        // arms it once.
        EXPECT_EQ(fake->alarms, (std::vector<QByteArray>{"0", QByteArray::number(now + c.armedAhead)}));
    }
}

TEST_F(SleepCycle, AReminderTenSecondsAheadEndsTheCycleAtTheNextWake)
{
    // Too near to be armed, and already within the 60 s in which a reminder counts as due, yet it
    // doesn't keep the tablet from sleeping: it is looked at after the wake.
    power->setWakeAt(startEpoch + 10);
    fake->radio = false;
    fake->onSuspend = [this](int) {
        // After 5 s the reminder is still 5 s away. That counts as due, so the cycle ends here
        // although no person woke the tablet.
        fixture.clock().advance(5 * 1000);
        return 0;
    };
    power->sleepNow();
    EXPECT_EQ(fake->alarms, (std::vector<QByteArray>{"0", QByteArray::number(startEpoch + 10800)}));
    EXPECT_EQ(cycleLog(), (Lines{"going to sleep", "woke up (reason unknown)", "woke for a reminder",
                                 "awake after 0 min, 0 wake-ups that weren't a person"}));
    EXPECT_TRUE(power->wokeForAlarm());

    // The next cycle forgets it until a reminder wakes it again.
    power->setWakeAt(0);
    // With the reminder cleared, a press ends this cycle, and wokeForAlarm() must not keep its
    // answer from the cycle before.
    fake->onSuspend = [this](int) { return fake->pressPending = true, 0; };
    power->sleepNow();
    EXPECT_FALSE(power->wokeForAlarm());
}

TEST_F(SleepCycle, AReminderFourHoursAheadIsArmedWhenTheTabletGoesBackToSleep)
{
    // 14400 s ahead is beyond the 10800 s horizon, so the first sleep gets the usual alarm. Waking
    // at that alarm and going back to sleep is what brings the reminder within reach.
    const qint64 reminder = startEpoch + 4 * 3600;
    power->setWakeAt(reminder);
    fake->radio = false;
    fake->sources = {{"rtc0 (wakeup0)", 1}};
    fake->onSuspend = [this](int) {
        // Each sleep lasts until the alarm armed last.
        const qint64 until = fake->alarms.back().toLongLong();
        // Moves the clock exactly to the armed time and raises rtc0, which isn't a person's
        // source, so the first wake sends the tablet back to sleep.
        fixture.clock().advance((until - fake->wallSecs()) * 1000);
        fake->raise("rtc0 (wakeup0)");
        return 0;
    };
    power->sleepNow();
    // The window is 14 × 150 ms = 2.1 s, or 2 whole seconds. The reminder is then 14400 - 10802 =
    // 3598 s ahead, within the horizon, and is armed at its own time.
    const qint64 secondArming = startEpoch + 10800 + 2;  // after the 14 passes of the window
    EXPECT_EQ(fake->alarms, (std::vector<QByteArray>{"0", QByteArray::number(startEpoch + 10800), "0", QByteArray::number(reminder)}));
    EXPECT_LT(reminder - secondArming, 10800);
    EXPECT_EQ(cycleLog(), (Lines{"going to sleep", "woke up (rtc0 (wakeup0))", "not woken by a person: back to sleep",
                                 "woke up (rtc0 (wakeup0))", "woke for a reminder",
                                 "awake after 240 min, 1 wake-ups that weren't a person"}));
    EXPECT_TRUE(power->wokeForAlarm());
}

TEST_F(SleepCycle, TheFiveHundredthWakeWithoutAPersonEndsTheCycle)
{
    fake->radio = false;
    // No source moves and nothing is pressed, so no wake is a person's and the cycle would go on
    // for ever without its limit of 500.
    fake->onSuspend = [this](int) {
        fixture.clock().advance(60 * 1000);
        return 0;
    };
    power->sleepNow();
    const Lines log = cycleLog();
    EXPECT_EQ(fake->suspends, 500);
    EXPECT_EQ(countIn(log, "woke up (reason unknown)"), 500);
    EXPECT_EQ(countIn(log, "not woken by a person: back to sleep"), 499);
    // One line for going to sleep, 500 wakes, 499 returns to sleep, and the last two: the reason
    // for staying awake and the summary.
    ASSERT_EQ(log.size(), 1 + 500 + 499 + 2);
    EXPECT_EQ(log[log.size() - 2], "woken 500 times without a person: staying awake (see the wake-up reasons above)");
    // 500 sleeps of a minute and 500 windows of 2.1 s.
    EXPECT_EQ(log.back(), "awake after 517 min, 499 wake-ups that weren't a person");
}

TEST_F(SleepCycle, AtTheFiveHundredthWakeADueReminderOrAnEmptyBatteryComesFirst)
{
    const struct {
        const char *what;
        bool reminder;
        const char *line;
    } cases[] = {{"a reminder", true, "woke for a reminder"}, {"an empty battery", false, "battery empty while asleep: turning off"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SleepCycle::fake = std::make_shared<FakeSleepPlatform>(fixture.clock(), startEpoch);
        fake->radio = false;
        // Far off at the start, so it is not armed; due at the 500th wake,
        // after a day asleep.
        power->setWakeAt(c.reminder ? fake->wallSecs() + 20 * 3600 : 0);
        // After 499 sleeps of a minute, each with its 2.1 s window, less than 9 of the 20 hours
        // are gone, so the reminder is still outside the horizon. The day of the 500th sleep
        // carries the clock past it. The battery likewise fails only in that sleep, so both
        // reasons meet the limit at the same wake.
        fake->onSuspend = [&](int suspend) {
            fixture.clock().advance(suspend == 500 ? 24 * 3600 * 1000LL : 60 * 1000);
            if (suspend == 500 && !c.reminder)
                fake->battery = {0, false};
            return 0;
        };
        startLines = logMessages().size();
        power->sleepNow();
        const Lines log = cycleLog();
        EXPECT_EQ(fake->suspends, 500);
        // The line before the summary gives the reason the cycle ended; the limit's own line must
        // be absent.
        EXPECT_EQ(log[log.size() - 2], c.line);
        EXPECT_EQ(countIn(log, "woken 500 times without a person: staying awake (see the wake-up reasons above)"), 0);
    }
}

// A handler calls sleepNow() while the signal is being delivered. Had the cycle still counted as
// running, the call would do nothing, as WhileSleepingACallDoesNothing shows, and "going to sleep"
// would be logged once instead of twice.
TEST_F(SleepCycle, SignalsComeAfterSleepingIsClearedSoAHandlerCanSleepAgain)
{
    const struct {
        const char *what;
        int code;
        const char *signal;
    } cases[] = {{"resumed", 0, "resumed"}, {"sleepFailed", EBUSY, "sleepFailed"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SleepCycle::fake = std::make_shared<FakeSleepPlatform>(fixture.clock(), startEpoch);
        fake->radio = false;
        int cycles = 0;
        fake->onSuspend = [&](int) {
            // cycles is still 0 throughout the first cycle, which therefore gets the case's code.
            // The handler raises it before it calls sleepNow(), so the second cycle sleeps and
            // wakes to a press.
            const int code = cycles == 0 ? c.code : 0;
            fake->pressPending = code == 0;
            return code;
        };
        onSignal = [&](const std::string &name) {
            // Only the first matching signal starts another cycle; otherwise the resumed of each
            // new cycle would start the next without end.
            if (name == c.signal && ++cycles == 1)
                power->sleepNow();
        };
        startLines = logMessages().size();
        power->sleepNow();
        // The hook refers to c and cycles, which end with this pass of the loop, while onSignal
        // belongs to the fixture and would outlive them.
        onSignal = nullptr;
        EXPECT_EQ(countIn(cycleLog(), "going to sleep"), 2);
        EXPECT_EQ(fake->trace.back(), "signal resumed");
    }
}

// The cycle on the tablet's own side, over fixtures: the button is a FIFO
// and the suspend a script.
class SleepOnFixtures : public ::testing::Test {
protected:
    // Writes the command that stands in for the suspend. Its exit status decides: 0 is a sleep,
    // while 1 is logged as a refusal with EAGAIN's text. It has to be executable to be run at all.
    void sleepCommand(const std::string &script)
    {
        writeFile(fixture.file("sleep-cmd"), "#!/bin/sh\n" + script);
        makeExecutable(fixture.file("sleep-cmd"));
    }

    // One press is four records, key down and key up, each closed by a SYN_REPORT as a real input
    // device does it; ten presses make 40 events.
    std::vector<input_event> pressAndRelease(int times)
    {
        std::vector<InputRecord> records;
        for (int i = 0; i < times; ++i)
            records.insert(records.end(), {{EV_KEY, KEY_POWER, 1}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, KEY_POWER, 0}, {EV_SYN, SYN_REPORT, 0}});
        return toInputEvents(records);
    }

    PowerFixture fixture;
};

TEST_F(SleepOnFixtures, ThePressThatWokeTheTabletIsDrainedAndTheNextIgnoredForAWhile)
{
    PenFifo button(fixture.file("power-button"));
    // The suspend "wakes" to ten presses: more than one block of the button.
    const std::vector<input_event> wakePresses = pressAndRelease(10);
    // The events are stored as raw bytes, so the script can copy them into the button's FIFO
    // unchanged.
    writeFile(fixture.file("presses"), std::string(reinterpret_cast<const char *>(wakePresses.data()),
                                                   wakePresses.size() * sizeof(input_event)));
    // The presses arrive while the command is running, as the press that wakes a tablet would. The
    // command then exits with 0, so the suspend counts as a sleep.
    sleepCommand("cat '" + fixture.file("presses") + "' > '" + fixture.file("power-button") + "'\n");
    const auto power = fixture.make();
    ASSERT_TRUE(power->powerKey());
    QSignalSpy pressed(power.get(), &Power::powerPressed);
    const std::vector<input_event> one = pressAndRelease(1);
    const auto pressOnce = [&] { button.writeBytes(one.data(), one.size() * sizeof(input_event)); };

    fixture.clock().advance(60000);
    power->sleepNow();
    // 3 s after the wake is past the time in which presses are ignored, as the last press below
    // shows. A wake press left in the FIFO would be signalled now, so a count of 0 means that all
    // were drained.
    fixture.clock().advance(3000);
    // Real time, unlike the clock's: the event loop has to run for the button to be read at all.
    QTest::qWait(200);
    EXPECT_EQ(pressed.count(), 0);

    fixture.clock().advance(60000);
    power->sleepNow();
    // A new press 1 s after the wake is still ignored; the one made 2 s later, at 3 s, is
    // signalled. The time to ignore presses thus ends somewhere between the two.
    fixture.clock().advance(1000);
    pressOnce();
    QTest::qWait(200);
    EXPECT_EQ(pressed.count(), 0);
    fixture.clock().advance(2000);
    pressOnce();
    EXPECT_TRUE(waitUntil([&] { return pressed.count() == 1; }, 5000));
    const std::string log = readFile(fixture.powerLog());
    EXPECT_NE(log.find("woke up (reason unknown; power button or cover)"), std::string::npos) << log;
}

TEST_F(SleepOnFixtures, ARefusingTabletWithAHungUpButtonWaitsOutEveryRefusal)
{
    ASSERT_EQ(::mkfifo(fixture.file("power-button").c_str(), 0600), 0);
    sleepCommand("exit 1\n");
    const auto power = fixture.make();
    // Power must hold the reading end by now: opening a FIFO for writing waits for a reader, so
    // without one the next line would hang. Closing the writer then leaves the button hung up,
    // with nothing to read.
    ASSERT_TRUE(power->powerKey());
    ::close(::open(fixture.file("power-button").c_str(), O_WRONLY | O_CLOEXEC));
    QSignalSpy failed(power.get(), &Power::sleepFailed);
    const qint64 before = fixture.clock().slept();
    power->sleepNow();
    // A poll on a hung-up FIFO returns at once. If that ended the waits early, the 20 refusals
    // would be used up in less than the full 20 × 1000 ms.
    EXPECT_EQ(fixture.clock().slept() - before, 20 * 1000);
    EXPECT_EQ(failed.count(), 1);
    const std::string log = readFile(fixture.powerLog());
    EXPECT_NE(log.find("sleep attempt 20 refused (Resource temporarily unavailable): "), std::string::npos) << log;
    EXPECT_NE(log.find("couldn't go to sleep"), std::string::npos) << log;
}

}  // namespace
