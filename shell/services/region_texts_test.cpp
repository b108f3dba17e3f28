// The region's clock rules over tables and fixed instants.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "shell/services/region_texts.h"

namespace {

using namespace regiontext;

// 0 and 1440 look the same on the 12-hour clock but not on the 24-hour one. The INT_MIN and
// INT_MAX rows show that the value is clamped before any arithmetic.
TEST(MinutesText, BothClocks)
{
    const struct {
        int minutes;
        QString clock24, clock12;
    } cases[] = {
        {-5, "00:00", "12:00 AM"},   {0, "00:00", "12:00 AM"},     {59, "00:59", "12:59 AM"},
        {60, "01:00", "1:00 AM"},    {719, "11:59", "11:59 AM"},   {720, "12:00", "12:00 PM"},
        {750, "12:30", "12:30 PM"},  {780, "13:00", "1:00 PM"},    {1439, "23:59", "11:59 PM"},
        {1440, "24:00", "12:00 AM"}, {2000, "24:00", "12:00 AM"},  {INT_MIN, "00:00", "12:00 AM"},
        {INT_MAX, "24:00", "12:00 AM"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(minutesText(c.minutes, true), c.clock24) << c.minutes;
        EXPECT_EQ(minutesText(c.minutes, false), c.clock12) << c.minutes;
    }
}

// Built from its code point because U+2212 is easily mistaken for the ASCII hyphen, which would
// not compare equal.
const QString minus = QString(QChar(0x2212));

TEST(OffsetText, HoursMinutesAndSign)
{
    // Only an offset of exactly 0 is plain "UTC": 59 seconds lose their seconds and give "UTC+0".
    // Negative offsets are cut towards zero, so 9 hours and 21 seconds west is 9, not 10.
    const struct {
        int seconds;
        QString text;
    } cases[] = {
        {0, "UTC"},
        {3600, "UTC+1"},
        {5 * 3600 + 45 * 60, "UTC+5:45"},
        {-(3 * 3600 + 30 * 60), "UTC" + minus + "3:30"},
        {-10 * 3600, "UTC" + minus + "10"},
        {14 * 3600, "UTC+14"},
        {30 * 60, "UTC+0:30"},
        {-(30 * 60), "UTC" + minus + "0:30"},
        {3600 + 5 * 60 + 59, "UTC+1:05"},  // seconds dropped
        {-(9 * 3600 + 21), "UTC" + minus + "9"},
        {59, "UTC+0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(offsetText(c.seconds), c.text) << c.seconds;
}

TEST(OffsetText, RealZonesAtFixedInstants)
{
    // Two fixed instants, one on each side of the summer-time change, keep the results independent
    // of the day the test runs.
    const QDateTime winter(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC);
    const QDateTime summer(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC);
    const struct {
        const char *zone;
        QDateTime at;
        QString text;
    } cases[] = {
        {"UTC", summer, "UTC"},
        {"Europe/Berlin", winter, "UTC+1"},
        {"Europe/Berlin", summer, "UTC+2"},
        {"Asia/Kathmandu", summer, "UTC+5:45"},
        {"America/St_Johns", winter, "UTC" + minus + "3:30"},
        {"America/St_Johns", summer, "UTC" + minus + "2:30"},
        {"America/New_York", summer, "UTC" + minus + "4"},
        {"Australia/Adelaide", winter, "UTC+10:30"},  // southern summer
        {"Australia/Adelaide", summer, "UTC+9:30"},
    };
    for (const auto &c : cases) {
        const QTimeZone zone(c.zone);
        // A machine without this zone in its time zone data stops here with the zone's name
        // instead of failing on a meaningless offset.
        ASSERT_TRUE(zone.isValid()) << c.zone;
        EXPECT_EQ(offsetText(zone.offsetFromUtc(c.at)), c.text) << c.zone;
    }
}

TEST(MsUntilNextMinute, FiftyMillisecondsPastTheBoundary)
{
    // At 42.300 seconds, 18 × 1000 - 300 + 50 gives 17750. Exactly on a boundary the wait is for
    // the following one, 60050 and not 50. The last millisecond of the day leaves 1 + 50 = 51,
    // with no special case for midnight.
    const struct {
        QTime now;
        int ms;
    } cases[] = {
        {QTime(10, 15, 42, 300), 17750},
        {QTime(0, 0, 0, 0), 60050},
        {QTime(23, 59, 59, 999), 51},
        {QTime(12, 0, 30, 0), 30050},
    };
    for (const auto &c : cases)
        EXPECT_EQ(msUntilNextMinute(c.now), c.ms) << c.now.toString("HH:mm:ss.zzz").toStdString();
}

TEST(CityOfZone, LastPartWithBlanks)
{
    // Only underscores are replaced, so "GMT+5" keeps its plus sign, and an identifier that ends
    // in a slash has an empty city.
    const struct {
        QString id, city;
    } cases[] = {
        {"America/New_York", "New York"},
        {"America/Argentina/Buenos_Aires", "Buenos Aires"},
        {"UTC", "UTC"},
        {"Etc/GMT+5", "GMT+5"},
        {"Odd/", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cityOfZone(c.id), c.city) << c.id.toStdString();
}

TEST(ClockDefaults, ByTerritory)
{
    // The rows without a territory show that Toronto is recognised by its identifier alone, by
    // prefix ("America/Toronto_Old" counts) and with its case ("america/toronto" doesn't). Metric
    // units depend on the territory only.
    const struct {
        QLocale::Territory territory;
        QByteArray id;
        bool clock24, metric;
    } cases[] = {
        {QLocale::UnitedStates, "America/New_York", false, false},
        {QLocale::Canada, "America/Vancouver", false, true},
        {QLocale::AnyTerritory, "America/Toronto", false, true},
        {QLocale::AnyTerritory, "America/Toronto_Old", false, true},
        {QLocale::Germany, "Europe/Berlin", true, true},
        {QLocale::AnyTerritory, "UTC", true, true},
        {QLocale::Mexico, "America/Mexico_City", true, true},
        {QLocale::AnyTerritory, "america/toronto", true, true},
    };
    for (const auto &c : cases) {
        const ClockDefaults defaults = clockDefaults(c.territory, c.id);
        EXPECT_EQ(defaults.clock24, c.clock24) << c.id.constData();
        EXPECT_EQ(defaults.metric, c.metric) << c.id.constData();
    }
}

}  // namespace
