#pragma once
// A Power object whose every path lies in a test's own folder. CI runs as
// root on a machine with a writable /sys/power/state, a real wake alarm and
// backlight: the fixture refuses to build a Power unless every variable the
// power code reads is set, and moves the fixed places (input devices,
// configfs, procfs) into the folder too.
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/monotonic_clock.h"
#include "shell/services/power.h"
#include "shell/services/testing/power_paths.h"
#include "testing/test_support.h"

namespace vesk::testing {

// A clock the test moves; pauses move it too.
class ManualClock final : public MonotonicClock {
public:
    qint64 nowMs() const override { return now_; }
    void sleepMs(int ms) override
    {
        now_ += ms;
        slept_ += ms;
    }
    void advance(qint64 ms) { now_ += ms; }
    qint64 slept() const { return slept_; }

private:
    qint64 now_ = 1000000;
    qint64 slept_ = 0;
};

// Variables whose empty value names nothing at all: no folder, or the
// search of the input devices, which the fixture moves too. An empty sleep
// command or nmcli would fall back to the machine's own.
inline bool emptyIsHarmless(const std::string &name)
{
    for (const char *harmless : {"VESK_BACKLIGHT_DIR", "VESK_POWER_SUPPLY_DIR", "VESK_POWER_DEVICE", "VESK_UDC_DIR",
                                 "VESK_NET_DIR", "VESK_WAKEUP_DIR"}) {
        if (name == harmless)
            return true;
    }
    return false;
}

// Whether every power variable is set and names a path below folder, or is
// empty where that names nothing.
inline bool powerVariablesPointInto(const std::string &folder)
{
    for (const auto &entry : powerPaths) {
        const char *name = entry.first;
        const char *value = std::getenv(name);
        if (!value)
            return false;
        const std::string text(value);
        if (!(text.empty() && emptyIsHarmless(name)) && text.rfind(folder + "/", 0) != 0)
            return false;
    }
    return true;
}

class PowerFixture {
public:
    PowerFixture()
    {
        for (const auto &[name, relative] : powerPaths)
            env_.push_back(std::make_unique<ScopedEnv>(name, dir_.file(relative)));
        writeFile(dir_.file("root/data/.keep"), "");
    }

    const TempDir &dir() const { return dir_; }
    std::string file(const std::string &relative) const { return dir_.file(relative); }
    QString path(const std::string &relative) const { return QString::fromStdString(dir_.file(relative)); }
    std::string powerLog() const { return dir_.file("root/data/power.log"); }
    ManualClock &clock() { return clock_; }

    // The platform the environment gives, with the fixed places moved into
    // the folder, a clock of the test's and a fixed local time.
    PowerPlatform platform()
    {
        if (!powerVariablesPointInto(dir_.path()))
            throw std::logic_error("a power variable is unset or points outside the test's folder");
        PowerPlatform platform = PowerPlatform::live();
        platform.inputDevices = {};
        platform.hasCapability = [](int, int, int) { return false; };
        platform.gadgetDir = path("usb_gadget");
        platform.udcClassDir = path("udc");
        platform.procDir = path("proc");
        platform.clock = &clock_;
        platform.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        return platform;
    }

    std::unique_ptr<Power> make(const std::function<void(PowerPlatform &)> &adjust = {})
    {
        PowerPlatform platform = this->platform();
        if (adjust)
            adjust(platform);
        return std::make_unique<Power>(std::move(platform));
    }

    // A backlight class entry with the given maximum and current value.
    void addBacklight(const std::string &name, const std::string &max, const std::string &brightness = "0")
    {
        writeFile(file("backlight/" + name + "/max_brightness"), max + "\n");
        writeFile(file("backlight/" + name + "/brightness"), brightness + "\n");
    }

    void addSupply(const std::string &name, const std::string &type, const std::string &capacity,
                   const std::string &status = "Discharging")
    {
        writeFile(file("power_supply/" + name + "/type"), type + "\n");
        writeFile(file("power_supply/" + name + "/capacity"), capacity + "\n");
        writeFile(file("power_supply/" + name + "/status"), status + "\n");
    }

private:
    TempDir dir_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    ManualClock clock_;
};

}  // namespace vesk::testing
