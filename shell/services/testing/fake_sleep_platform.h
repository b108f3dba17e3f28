#pragma once
// The sleep cycle's platform in virtual time: suspends, waits and pauses move
// the test's clock instead of taking time, and every action is recorded in
// order. The test scripts the tablet through the hooks and plain members.
#include <QDateTime>

#include <functional>
#include <string>
#include <vector>

#include "shell/services/sleep_platform.h"
#include "shell/services/testing/power_fixture.h"

namespace vesk::testing {

class FakeSleepPlatform final : public SleepPlatform {
public:
    // Wall time is startEpoch when clock shows its start.
    FakeSleepPlatform(ManualClock &clock, qint64 startEpoch)
        : clock_(clock), epochAtZero_(startEpoch - clock.nowMs() / 1000)
    {
    }

    // Each suspend, numbered from 1 across the cycle: its code. The default
    // sleeps an hour and wakes with nothing changed.
    std::function<int(int suspend)> onSuspend = [this](int) {
        clock_.advance(3600 * 1000);
        return 0;
    };
    // Before each wait on the button.
    std::function<void(int ms)> onWait;

    bool pressPending = false;  // taken by the next wait
    bool coverPending = false;  // taken by the next cover drain
    bool powerKey = true;
    WakeSnapshot sources;
    BatteryReading battery{50, false};
    bool linked = false;
    bool radio = true;
    bool radioSwitches = true;
    bool backlight = true;
    QString brightness = QStringLiteral("1234");
    QString refusalReason = QStringLiteral("the kernel didn't say why");

    mutable std::vector<std::string> trace;
    int suspends = 0;
    int presses = 0;  // waits that took a press
    std::vector<QByteArray> alarms;

    // The wall clock as the power service's log and reminders see it.
    QDateTime wallTime() const { return QDateTime::fromSecsSinceEpoch(wallSecs()); }
    void raise(const QString &source, qint64 by = 1) { sources[source] += by; }

    int suspendToRam() override
    {
        trace.push_back("suspend");
        return onSuspend(++suspends);
    }
    bool waitForPress(int ms) override
    {
        trace.push_back("wait " + std::to_string(ms));
        if (onWait)
            onWait(ms);
        if (std::exchange(pressPending, false)) {
            ++presses;
            return true;
        }
        clock_.sleepMs(ms);
        return false;
    }
    bool drainCover() override { return std::exchange(coverPending, false); }
    void drainPowerKey() override { trace.push_back("drain button"); }
    bool hasPowerKey() const override { return powerKey; }
    void pause(int ms) override
    {
        trace.push_back("pause " + std::to_string(ms));
        clock_.sleepMs(ms);
    }
    qint64 wallSecs() const override { return epochAtZero_ + clock_.nowMs() / 1000; }
    qint64 monotonicMs() const override { return clock_.nowMs(); }

    WakeSnapshot wakeSourceCounts() const override { return sources; }
    QString suspendRefusalReason() const override { return refusalReason; }
    BatteryReading readBattery() const override { return battery; }
    bool usbLinked() const override { return linked; }
    bool wifiRadioOn() const override { return radio; }
    bool setWifiRadio(bool on) override
    {
        trace.push_back(on ? "radio on" : "radio off");
        if (radioSwitches)
            radio = on;
        return radioSwitches;
    }

    void touchAliveFile() override { trace.push_back("alive"); }
    bool hasBacklight() const override { return backlight; }
    QString readBrightness() const override { return backlight ? brightness : QString(); }
    void writeBrightness(const QByteArray &text) override
    {
        trace.push_back("backlight " + text.toStdString());
        brightness = QString::fromLatin1(text);
    }
    void writeWakeAlarm(const QByteArray &text) override
    {
        trace.push_back("alarm " + text.toStdString());
        alarms.push_back(text);
    }
    void syncFiles() override { trace.push_back("sync"); }

private:
    ManualClock &clock_;
    qint64 epochAtZero_;
};

}  // namespace vesk::testing
