#pragma once
// The shell's power back end: user activity and the idle timer, backlight,
// battery, the power button and cover, the 15-minute status line and
// power.log. Everything runs on the GUI thread.
#include <QMap>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <optional>

#include "shell/services/power_button.h"
#include "shell/services/power_diagnostics.h"
#include "shell/services/power_platform.h"
#include "shell/services/power_supply.h"

class Power : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool lightAvailable READ lightAvailable CONSTANT)
    Q_PROPERTY(int light READ light WRITE setLight NOTIFY lightChanged)
    Q_PROPERTY(int sleepMinutes READ sleepMinutes WRITE setSleepMinutes NOTIFY sleepMinutesChanged)
    Q_PROPERTY(bool powerKey READ powerKey CONSTANT)

public:
    // The tablet's parts as the environment names them.
    Power();
    explicit Power(PowerPlatform platform);
    ~Power() override;
    Power(const Power &) = delete;
    Power &operator=(const Power &) = delete;

    Q_INVOKABLE void sleepNow();
    Q_INVOKABLE void setWakeAt(qlonglong secs) { wakeAt_ = secs; }
    Q_INVOKABLE bool wokeForAlarm() const { return alarmWoke_; }
    Q_INVOKABLE bool checkUsb(bool force);

    bool lightAvailable() const { return !backlightDir_.isEmpty(); }
    int light() const;
    void setLight(int level);
    int sleepMinutes() const { return sleepMinutes_; }
    void setSleepMinutes(int minutes);
    bool powerKey() const { return powerKeyFd_ >= 0; }

    // One user activity: a new full idle period begins.
    void noteActivity();
    // To standard error and power.log.
    void log(const char *format, ...) __attribute__((format(printf, 2, 3)));
    BatteryReading readBattery() const;
    bool alarmDue() const;

    bool usbLinked() const;
    bool wifiRadioOn() const;
    bool setWifiRadio(bool on);
    WakeSnapshot wakeSourceCounts() const;
    QString suspendRefusalReason() const;

    // What the idle and status timers run when they fire.
    void onIdleTimeout();
    void logStatus();

    int activityCount() const { return activityCount_; }
    bool idleTimerActive() const { return idleTimer_.isActive(); }
    int idleIntervalMs() const { return idleTimer_.interval(); }

signals:
    void powerPressed();
    void idle();
    void resumed();
    void sleepFailed();
    void batteryEmpty();
    void lightChanged();
    void sleepMinutesChanged();

private:
    void findInputDevices();
    void readPowerKey();
    void forgetPowerKey(const QString &why);
    // The sleep cycle (sleep_cycle.cpp).
    struct SleepCycle;
    enum class SeriesEnd { slept, cancelled, refused };
    void armWakeAlarm(SleepPlatform &platform);
    SeriesEnd suspendSeries(SleepPlatform &platform, SleepCycle &cycle);
    void analyseWakes(SleepPlatform &platform, SleepCycle &cycle);
    void restoreAfterSleep(SleepPlatform &platform, const SleepCycle &cycle);

    QString brightnessFile() const { return backlightDir_ + QStringLiteral("/brightness"); }

    PowerPlatform platform_;
    QString backlightDir_;
    int maxBrightness_ = 0;
    int powerKeyFd_ = -1;
    int coverFd_ = -1;
    QSocketNotifier *powerKeyNotifier_ = nullptr;
    PowerKeyReader powerKeyReader_;
    std::optional<qint64> pressedAtMs_;
    qint64 sinceWakeMs_ = 0;  // monotonic time the latest wake (or the start) happened
    QTimer idleTimer_;
    int sleepMinutes_ = 10;
    bool sleeping_ = false;
    qint64 wakeAt_ = 0;
    bool alarmWoke_ = false;
    QTimer statusTimer_;
    CpuTicks cpuTicks_;
    int activityCount_ = 0;
    bool batteryEmptyNoted_ = false;
    int wakeCount_ = 0;
    qint64 sleepStart_ = 0;     // epoch second the latest cycle began
    WakeSnapshot wakeCounts_;   // taken before the latest suspend attempt
};
