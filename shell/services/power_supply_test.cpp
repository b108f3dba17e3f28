// The backlight's level mapping and the choice of backlight and battery
// among the kernel's class entries.
#include <gtest/gtest.h>

#include <QString>

#include "shell/services/power_supply.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// Level 50 gives 49 * 0.95 / 99 + 0.05 = 0.5202 of 2047, or 1064.9, rounded to 1065. Levels above
// 100 stop at the maximum, and negative ones mean off like 0.
TEST(LightLevel, WritesMapLevelsOntoTheBacklightRange)
{
    const struct {
        int level;
        int raw;
    } cases[] = {{1, 102}, {100, 2047}, {150, 2047}, {0, 0}, {-5, 0}, {50, 1065}, {2, 122}};
    for (const auto &c : cases)
        EXPECT_EQ(rawFromLightLevel(c.level, 2047), c.raw) << "level " << c.level;
}

// Raw 1 lies under the 5 % of level 1 and is lifted to it, while 5000 exceeds the maximum and is
// held at 100. Only zero and below read as off.
TEST(LightLevel, ReadsMapRawValuesBackToLevels)
{
    const struct {
        int raw;
        int level;
    } cases[] = {{1, 1}, {2047, 100}, {0, 0}, {-3, 0}, {102, 1}, {1065, 50}, {5000, 100}};
    for (const auto &c : cases)
        EXPECT_EQ(lightLevelFromRaw(c.raw, 2047), c.level) << "raw " << c.raw;
}

// One level is about 19.6 raw steps here, so rounding to a whole step, at most half a step off,
// cannot reach the next level. A backlight with fewer steps than levels could not pass this.
TEST(LightLevel, EveryLevelReadsBackAsItselfOnTheTabletsBacklight)
{
    for (int level = 1; level <= 100; ++level)
        EXPECT_EQ(lightLevelFromRaw(rawFromLightLevel(level, 2047), 2047), level);
}

TEST(LightLevel, TheSmallestBacklightStillLightsAtLevelOne)
{
    // The 5 % of level 1 is only 0.2 of a step here, so the lower bound of 1 decides the result.
    EXPECT_EQ(rawFromLightLevel(1, 4), 1);
}

// One entry of the class folder, as the texts of its files. Only status may be null, which leaves
// that file out.
struct Supply {
    const char *name;
    const char *type;
    const char *capacity;
    const char *status;
};

void writeSupplies(const TempDir &dir, std::initializer_list<Supply> supplies)
{
    for (const Supply &s : supplies) {
        const std::string folder = dir.file(std::string("supply/") + s.name);
        // The newline is added as in the kernel's own files, so the reader has to trim it before
        // it compares or parses.
        writeFile(folder + "/type", std::string(s.type) + "\n");
        writeFile(folder + "/capacity", std::string(s.capacity) + "\n");
        if (s.status)
            writeFile(folder + "/status", std::string(s.status) + "\n");
    }
}

// In the first case "aaa" would win if the order of names decided. A capacity of "lots" sends the
// search on, so both level and status come from the second entry. 4294967296 is 2 to the power of
// 32, which a wrapping conversion would turn into 0.
TEST(Battery, TheTabletsGaugeComesFirstAndOthersInTurn)
{
    const struct {
        const char *what;
        std::initializer_list<Supply> supplies;
        int level;
        bool charging;
    } cases[] = {
        {"gauge listed last still first",
         {{"aaa", "Battery", "40", "Charging"}, {"max77818_battery", "Battery", "71", "Discharging"}},
         71, false},
        {"a stylus battery is never read", {{"marker-pen", "Battery", "90", "Full"}}, -1, false},
        {"a bad capacity passes to the next",
         {{"max77818_battery", "Battery", "lots", "Full"}, {"second", "Battery", "12", "Full"}}, 12, true},
        {"mains supplies are no battery", {{"ac", "Mains", "100", "Charging"}}, -1, false},
        {"a capacity past 32 bits is no number", {{"big", "Battery", "4294967296", "Charging"}}, -1, false},
        {"the level is not clamped", {{"odd", "Battery", "104", "Charging"}}, 104, true},
        {"no status file: not charging", {{"bare", "Battery", "55", nullptr}}, 55, false},
        {"only exact words count as charging", {{"lower", "Battery", "55", "charging"}}, 55, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A folder per case keeps the supplies of one case out of the next.
        TempDir dir;
        writeSupplies(dir, c.supplies);
        const BatteryReading reading = readBattery(QString::fromStdString(dir.file("supply")));
        EXPECT_EQ(reading.level, c.level);
        EXPECT_EQ(reading.charging, c.charging);
    }
}

TEST(Battery, AnEmptyOrMissingFolderHasNoBattery)
{
    TempDir dir;
    // A battery in the working directory must not be found through an empty path.
    writeFile(dir.file("max77818_battery/type"), "Battery\n");
    writeFile(dir.file("max77818_battery/capacity"), "50\n");
    // The working directory belongs to the whole process, so the test leaves the temporary folder
    // again at its end.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(readBattery(QString()).level, -1);
    // A null and an empty string are both tried, as either can stand for no folder.
    EXPECT_EQ(readBattery(QStringLiteral("")).level, -1);
    EXPECT_EQ(readBattery(QString::fromStdString(dir.file("missing"))).level, -1);
    ASSERT_EQ(chdir("/"), 0);
}

// A maximum of 0, a word and a number too large for an int all end up as 0 and are passed over.
// Only one entry is left, so the result does not depend on the order in which the file system
// lists them.
TEST(Backlight, TheFirstEntryWithARangeIsChosen)
{
    TempDir dir;
    writeFile(dir.file("light/dark/max_brightness"), "0\n");
    writeFile(dir.file("light/broken/max_brightness"), "many\n");
    writeFile(dir.file("light/huge/max_brightness"), "99999999999\n");
    writeFile(dir.file("light/real/max_brightness"), "2047\n");
    const Backlight light = findBacklight(QString::fromStdString(dir.file("light")));
    EXPECT_EQ(light.folder.toStdString(), dir.file("light/real"));
    EXPECT_EQ(light.maxBrightness, 2047);
    EXPECT_TRUE(findBacklight(QString()).folder.isEmpty());
}

}  // namespace
