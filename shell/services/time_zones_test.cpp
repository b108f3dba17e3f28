// The zone lists over the platform's zone database and over made-up lists.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <QVariantMap>

#include "shell/services/time_zones.h"

namespace {

// Noon UTC in mid-July and mid-January lies far from any European clock change, so each instant
// stands plainly for summer or winter time.
const QDateTime summer(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC);
const QDateTime winter(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC);

// An identifier that is not listed gives an empty map, so a missing zone shows up as a failed
// comparison in the calling test.
QVariantMap entryOf(const QVariantList &entries, const QString &id)
{
    for (const QVariant &entry : entries) {
        if (entry.toMap().value("id").toString() == id)
            return entry.toMap();
    }
    return {};
}

TEST(TimeZones, TheEightAreas)
{
    // The order counts as well as the names: a list comparison fails when two areas trade places.
    EXPECT_EQ(timezones::areas(),
              (QStringList{"America", "Europe", "Asia", "Africa", "Australia", "Pacific", "Atlantic", "Indian"}));
}

TEST(TimeZones, DisplayNamesFromTheDatabase)
{
    // The real database is used here, so the cases name zones that it must contain.
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
    const struct {
        QString area, id, city;
    } cases[] = {
        {"America", "America/Argentina/Buenos_Aires", "Argentina \u2013 Buenos Aires"},
        {"America", "America/North_Dakota/New_Salem", "North Dakota \u2013 New Salem"},
        {"America", "America/New_York", "New York"},
        {"Europe", "Europe/San_Marino", "San Marino"},
        {"Indian", "Indian/Maldives", "Maldives"},
    };
    for (const auto &c : cases) {
        const QVariantMap entry = entryOf(timezones::zonesOf(c.area, ids, summer), c.id);
        EXPECT_EQ(entry.value("city").toString(), c.city) << c.id.toStdString();
        // QVariantMap keeps its keys sorted, so this checks the exact set of keys whatever order
        // they were inserted in.
        EXPECT_EQ(entry.keys(), (QStringList{"city", "id", "offset"})) << c.id.toStdString();
    }
}

TEST(TimeZones, OffsetsOfTheMoment)
{
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
    // The same zone at two instants shows that the offset follows the given moment rather than the
    // time of the test run.
    EXPECT_EQ(entryOf(timezones::zonesOf("Europe", ids, summer), "Europe/Berlin").value("offset"), "UTC+2");
    EXPECT_EQ(entryOf(timezones::zonesOf("Europe", ids, winter), "Europe/Berlin").value("offset"), "UTC+1");
    // London in winter has an offset of zero, which is written without a number.
    EXPECT_EQ(entryOf(timezones::zonesOf("Europe", ids, winter), "Europe/London").value("offset"), "UTC");
}

TEST(TimeZones, ZoneNamed)
{
    // "UTC" itself stays a valid choice; only a missing identifier is kept from turning into it.
    // The empty and the null byte array must give the same answer.
    const struct {
        QByteArray id;
        bool valid;
    } cases[] = {{"Europe/Lisbon", true}, {"UTC", true}, {"", false}, {QByteArray(), false}, {"Nowhere/Land", false}};
    for (const auto &c : cases)
        EXPECT_EQ(timezones::zoneNamed(c.id).isValid(), c.valid) << c.id.constData();
}

TEST(TimeZones, OnlyTheAreaAsWritten)
{
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
    // With the slash added these search for "europe/", "/", "Eur/" and "Europe//": the match is
    // case-sensitive and takes whole area names only.
    for (const QString area : {"europe", "", "Eur", "Europe/"})
        EXPECT_TRUE(timezones::zonesOf(area, ids, summer).isEmpty()) << area.toStdString();
    for (const QVariant &entry : timezones::zonesOf("Europe", ids, summer))
        EXPECT_TRUE(entry.toMap().value("id").toString().startsWith("Europe/"));
    // Without this the loop above would also pass on an empty list.
    EXPECT_FALSE(timezones::zonesOf("Europe", ids, summer).isEmpty());
}

TEST(TimeZones, FirstIdentifierInByteOrderKeepsAName)
{
    // Given out of order: "X/A B" sorts before "X/A_B", "X/A/B" before "X/A_/B"...
    const QList<QByteArray> ids{"X/A_B", "X/Zed", "X/A B", "Y/Other", "X/A/B", "X/A \xe2\x80\x93 B", "XX/Near"};
    const QVariantList entries = timezones::zonesOf("X", ids, summer);
    QStringList cities, chosen;
    for (const QVariant &entry : entries) {
        cities << entry.toMap().value("city").toString();
        chosen << entry.toMap().value("id").toString();
    }
    // Seven identifiers leave three places: "Y/Other" and "XX/Near" belong to other areas, and two
    // pairs share a name, which leaves "A B", "A – B" and "Zed".
    EXPECT_EQ(cities.size(), 3);
    EXPECT_TRUE(chosen.contains("X/A B"));
    EXPECT_FALSE(chosen.contains("X/A_B"));
    // "X/A/B" and "X/A – B" name the same place; the byte order picks "X/A – B".
    EXPECT_TRUE(chosen.contains(QString::fromUtf8("X/A \xe2\x80\x93 B")));
    // A space (0x20) comes before a slash (0x2F), so the spelling with the dash is met first and
    // this one is dropped as a duplicate.
    EXPECT_FALSE(chosen.contains("X/A/B"));
    // Letters sort the same in every locale's order.
    EXPECT_EQ(cities.last(), "Zed");
    // A made-up zone has no offset of its own.
    EXPECT_EQ(entries.last().toMap().value("offset"), "UTC");
}

}  // namespace
