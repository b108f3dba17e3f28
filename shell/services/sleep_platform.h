#pragma once
// What the sleep cycle does to the tablet and asks of it, behind one
// interface: the tablet's files and devices in the shell, a fake keeping
// virtual time in tests, so twenty refusals, hours of rest and hundreds of
// wakes take no real time.
#include <QByteArray>
#include <QString>

#include <memory>

#include "shell/services/power_diagnostics.h"
#include "shell/services/power_supply.h"

struct PowerPlatform;

class SleepPlatform {
public:
    virtual ~SleepPlatform() = default;

    // Suspends to RAM and returns once the system has resumed: 0, or the
    // code of the refusal (an errno value).
    virtual int suspendToRam() = 0;
    // Waits up to ms for power-button input and looks at one block of it:
    // true when it holds a press. A plain pause without a button device.
    virtual bool waitForPress(int ms) = 0;
    // Reads the cover device until nothing is left: true when the cover was
    // opened meanwhile.
    virtual bool drainCover() = 0;
    // Reads and discards everything the power button has left.
    virtual void drainPowerKey() = 0;
    virtual bool hasPowerKey() const = 0;
    virtual void pause(int ms) = 0;
    virtual qint64 wallSecs() const = 0;
    virtual qint64 monotonicMs() const = 0;

    virtual WakeSnapshot wakeSourceCounts() const = 0;
    virtual QString suspendRefusalReason() const = 0;
    virtual BatteryReading readBattery() const = 0;
    virtual bool usbLinked() const = 0;
    virtual bool wifiRadioOn() const = 0;
    virtual bool setWifiRadio(bool on) = 0;

    virtual void touchAliveFile() = 0;
    virtual bool hasBacklight() const = 0;
    // The backlight's brightness text; empty without one.
    virtual QString readBrightness() const = 0;
    virtual void writeBrightness(const QByteArray &text) = 0;
    // One write of the wake-alarm file; failures are ignored.
    virtual void writeWakeAlarm(const QByteArray &text) = 0;
    // Flushes every file system to storage.
    virtual void syncFiles() = 0;
};

// The devices the power service opened; the power service keeps owning them.
struct SleepDevices {
    int powerKeyFd = -1;
    int coverFd = -1;
    QString backlightDir;  // empty without a backlight
};

// The tablet itself, as platform's paths name it, for one cycle: a button
// device that stops answering counts as absent until the cycle ends.
std::shared_ptr<SleepPlatform> liveSleepPlatform(const PowerPlatform &platform, const SleepDevices &devices);
