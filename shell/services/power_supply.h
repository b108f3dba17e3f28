#pragma once
// The battery and the backlight as the kernel's power-supply and backlight
// classes show them, and the mapping between backlight steps and the
// interface's light levels 0..100.
#include <QString>

struct BatteryReading {
    int level = -1;  // as the kernel reports it, -1 without a battery
    bool charging = false;
};

// The first entry of the class folder that is a battery with a numeric
// capacity; the tablet's own fuel gauge is asked first, stylus batteries
// ("marker") never.
BatteryReading readBattery(const QString &classFolder);

struct Backlight {
    QString folder;  // empty when there is none
    int maxBrightness = 0;
};

// The first entry of the class folder with a max_brightness above 0.
Backlight findBacklight(const QString &classFolder);

// Level 1 is 5 % of the maximum, 100 the maximum, linear between; 0 is off.
int lightLevelFromRaw(int raw, int maxBrightness);
int rawFromLightLevel(int level, int maxBrightness);
