#pragma once
// Every variable the power code reads, each at its place in a test's own
// folder: a power test, in process or through a shell it starts, never
// reaches this machine's /sys, wake alarm or suspend.
#include <map>
#include <string>
#include <utility>

#include "testing/test_support.h"

namespace vesk::testing {

inline const std::pair<const char *, const char *> powerPaths[] = {
    {"VESK_ROOT", "root"},
    {"VESK_BACKLIGHT_DIR", "backlight"},
    {"VESK_POWER_SUPPLY_DIR", "power_supply"},
    {"VESK_POWER_DEVICE", "power-button"},
    {"VESK_UDC_DIR", "udc"},
    {"VESK_NET_DIR", "net"},
    {"VESK_WAKEUP_DIR", "wakeup"},
    {"VESK_SUSPEND_STATS", "suspend_stats"},
    {"VESK_RTC_ALARM", "wakealarm"},
    {"VESK_SLEEP_CMD", "sleep-cmd"},
    {"VESK_ALIVE_FILE", "alive"},
    {"VESK_NMCLI", "nmcli"},
};

inline std::map<std::string, std::string> powerEnvironment(const TempDir &dir)
{
    std::map<std::string, std::string> environment;
    for (const auto &[name, relative] : powerPaths)
        environment[name] = dir.file(relative);
    return environment;
}

}  // namespace vesk::testing
