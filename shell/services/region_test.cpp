// The region service over a settings file of its own: defaults from the
// zone, what is stored and signalled, the texts of the chosen zone, and the
// location lookup through a configured command.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTimeZone>

#include <memory>
#include <string>

#include "shell/core/system/settings_cache.h"
#include "shell/services/region.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// The settings file doesn't exist until a test or a region writes it, which lets settingsExist()
// show whether anything was saved. TZ is Europe/Berlin unless a test overrides it, so a region
// without stored values starts with Berlin, the 24-hour clock and metric units.
class RegionTest : public ::testing::Test {
protected:
    QString settingsPath() const { return QString::fromStdString(dir_.file("settings.ini")); }
    bool settingsExist() const { return fileExists(dir_.file("settings.ini")); }
    void writeSettings(const std::string &text) const { writeFile(dir_.file("settings.ini"), text); }
    // Reads the file through a QSettings of its own instead of the region's getters. An absent key
    // gives an invalid QVariant, which is how the tests tell "never saved" from "saved as empty".
    QVariant storedValue(const char *key) const { return QSettings(settingsPath(), QSettings::IniFormat).value(key); }
    // Built on request and not in the fixture's set-up, so a test can first put the settings file
    // and the environment in place.
    std::unique_ptr<Region> region() const { return std::make_unique<Region>(settingsPath()); }

    TempDir dir_;
    ScopedEnv tz_{"TZ", "Europe/Berlin"};
    ScopedEnv geo_{"VESK_GEO_CMD", nullptr};
};

// The order in which a region's signals came.
class SignalLog {
public:
    // The lambdas capture this and nothing disconnects them, so the log must stay at its address
    // for as long as the region can emit.
    explicit SignalLog(Region &region)
    {
        QObject::connect(&region, &Region::changed, [this] { names_ << "changed"; });
        QObject::connect(&region, &Region::tick, [this] { names_ << "tick"; });
        QObject::connect(&region, &Region::detected, [this](bool ok, const QString &message) {
            // Both values go in through one arg() call, so a "%1" inside the message isn't
            // substituted again. A place without city and country reads "detected true , ".
            names_ << QStringLiteral("detected %1 %2").arg(ok ? "true" : "false", message);
        });
    }
    const QStringList &names() const { return names_; }

private:
    QStringList names_;
};

// Toronto is the row that separates the two switches: a 12-hour clock with metric units. Buenos
// Aires has two slashes and an underscore, so its city shows that just the last part counts.
TEST_F(RegionTest, DefaultsFromTheZone)
{
    const struct {
        const char *tz;
        QString zone, city;
        bool clock24, metric;
    } cases[] = {
        {"America/New_York", "America/New_York", "New York", false, false},
        {"America/Toronto", "America/Toronto", "Toronto", false, true},
        {"Europe/Berlin", "Europe/Berlin", "Berlin", true, true},
        {"America/Argentina/Buenos_Aires", "America/Argentina/Buenos_Aires", "Buenos Aires", true, true},
    };
    for (const auto &c : cases) {
        // Shadows the fixture's TZ for one pass and has to come before region(), which takes its
        // zone from it.
        ScopedEnv tz("TZ", c.tz);
        auto r = region();
        EXPECT_EQ(r->timeZone(), c.zone) << c.tz;
        EXPECT_EQ(r->city(), c.city) << c.tz;
        EXPECT_EQ(r->clock24(), c.clock24) << c.tz;
        EXPECT_EQ(r->metric(), c.metric) << c.tz;
        EXPECT_TRUE(r->country().isEmpty());
        EXPECT_EQ(r->latitude(), 0);
        EXPECT_FALSE(r->detecting());
    }
    // Checked after the loop, so one assertion covers the regions of all four rows.
    EXPECT_FALSE(settingsExist()) << "nothing is written at construction";
}

// The expected zone is whatever Qt reports as the system zone under the same TZ, because the
// fallback depends on the machine.
TEST_F(RegionTest, ZonesThatNameNothingGiveTheSystemZone)
{
    const struct {
        const char *name;
        const char *tz;
        std::string file;
    } cases[] = {
        {"bad TZ", "Mars/Olympus", ""},
        {"no TZ, no file", nullptr, ""},
        {"empty TZ", "", ""},
        {"bad stored zone beats a good TZ", "Europe/Berlin", "timeZone=Mars/Olympus\n"},
    };
    for (const auto &c : cases) {
        ScopedEnv tz("TZ", c.tz);
        // The file stays in the directory for later passes, so a row that writes one must come
        // last or its zone would leak into the rows after it.
        if (!c.file.empty())
            writeSettings(c.file);
        auto r = region();
        EXPECT_EQ(r->timeZone(), QString::fromUtf8(QTimeZone::systemTimeZone().id())) << c.name;
        // The fallback is in memory only: the unusable zone is still in the file after
        // construction.
        if (!c.file.empty())
            EXPECT_EQ(storedValue("timeZone").toString(), "Mars/Olympus") << c.name;
    }
}

// The stored values contradict what New York would give by default (city "New York", 12-hour
// clock, no metric units), so the test passes only if the file wins over the zone.
TEST_F(RegionTest, StoredValuesWin)
{
    writeSettings("timeZone=America/New_York\ncity=Somewhere Else\ncountry=France\nlatitude=48.85\n"
                  "longitude=2.35\nclock24=true\nmetric=true\n");
    auto r = region();
    EXPECT_EQ(r->timeZone(), "America/New_York");
    EXPECT_EQ(r->city(), "Somewhere Else");
    EXPECT_EQ(r->country(), "France");
    EXPECT_DOUBLE_EQ(r->latitude(), 48.85);
    EXPECT_DOUBLE_EQ(r->longitude(), 2.35);
    EXPECT_TRUE(r->clock24());
    EXPECT_TRUE(r->metric());
}

TEST_F(RegionTest, SetTimeZone)
{
    const struct {
        QString id;
        bool valid;
        QString city;
    } cases[] = {
        {"America/Argentina/Buenos_Aires", true, "Buenos Aires"},
        {"UTC", true, "UTC"},
        {"Nowhere/Land", false, ""},
        {"", false, ""},
    };
    for (const auto &c : cases) {
        // Each pass starts from Paris with no timeZone key. Without the rewrite, the zone saved by
        // a valid row would be the starting zone of the next.
        writeSettings("city=Paris\ncountry=France\nlatitude=48.85\nlongitude=2.35\n");
        auto r = region();
        SignalLog log(*r);
        r->setTimeZone(c.id);
        // A refused identifier changes nothing at all: zone and place stay, no signal comes and no
        // timeZone key is written.
        if (!c.valid) {
            EXPECT_EQ(r->timeZone(), "Europe/Berlin") << c.id.toStdString();
            EXPECT_EQ(r->country(), "France");
            EXPECT_TRUE(log.names().isEmpty());
            EXPECT_FALSE(storedValue("timeZone").isValid());
            continue;
        }
        EXPECT_EQ(r->timeZone(), c.id);
        EXPECT_EQ(r->city(), c.city);
        // Choosing a zone by hand drops the old place, since France and its coordinates don't
        // belong to the new zone. The city is then derived from the identifier.
        EXPECT_TRUE(r->country().isEmpty());
        EXPECT_EQ(r->latitude(), 0);
        EXPECT_EQ(r->longitude(), 0);
        EXPECT_EQ(log.names(), (QStringList{"changed", "tick"}));
        EXPECT_EQ(storedValue("timeZone").toString(), c.id);
        EXPECT_EQ(storedValue("city").toString(), c.city);
        EXPECT_EQ(storedValue("country").toString(), "");
        EXPECT_EQ(storedValue("latitude").toDouble(), 0);
        // Saving writes the whole set, so the clock and unit switches land in the file although
        // the test never set them.
        EXPECT_TRUE(storedValue("clock24").toBool());
        EXPECT_TRUE(storedValue("metric").isValid());
    }
}

TEST_F(RegionTest, ClockAndMetricSwitches)
{
    auto r = region();
    SignalLog log(*r);
    // Berlin's defaults are already true for both, so these two calls change nothing and must
    // neither signal nor save.
    r->setClock24(true);
    r->setMetric(true);
    EXPECT_TRUE(log.names().isEmpty());
    EXPECT_FALSE(settingsExist()) << "an unchanged value writes nothing";

    r->setClock24(false);
    EXPECT_EQ(log.names(), (QStringList{"changed", "tick"}));
    EXPECT_EQ(storedValue("clock24").toBool(), false);
    // The zone came from TZ and was in no file; the first real change stores it along with the
    // clock.
    EXPECT_EQ(storedValue("timeZone").toString(), "Europe/Berlin");
    // 750 minutes are 12 hours and 30 minutes, the first hour of the afternoon, so the 12-hour
    // text keeps 12 and says PM.
    EXPECT_EQ(r->minutes(750), "12:30 PM");

    r->setMetric(false);
    // The log still holds the first two signals. The units add a "changed" but no "tick", as they
    // don't alter the clock's text.
    EXPECT_EQ(log.names(), (QStringList{"changed", "tick", "changed"}));
    EXPECT_EQ(storedValue("metric").toBool(), false);

    // A second region under the same TZ would default to true for both, so false can only come
    // from the file.
    auto again = region();
    EXPECT_FALSE(again->clock24());
    EXPECT_FALSE(again->metric());
}

// The settings file is shared with the system settings, so a save by the region must keep keys it
// doesn't own.
TEST_F(RegionTest, SystemKeysSurviveTheSaveStep)
{
    SettingsCache &system = SettingsCache::shared();
    system.setValue(settingsPath(), "sleepMinutes", 15);
    auto r = region();
    // Written after the region was built: a region that saved back a copy of the file from its
    // construction would lose this key.
    system.setValue(settingsPath(), "lightLevel", 40);
    r->setTimeZone("UTC");
    EXPECT_EQ(storedValue("sleepMinutes").toInt(), 15);
    EXPECT_EQ(storedValue("lightLevel").toInt(), 40);
    EXPECT_EQ(storedValue("timeZone").toString(), "UTC");
    // And the system service reads what the region wrote.
    EXPECT_EQ(system.value(settingsPath(), "timeZone", QString()).toString(), "UTC");
    // The same for a changed value: the next save must keep 20 and not bring back the 15 from
    // before.
    system.setValue(settingsPath(), "sleepMinutes", 20);
    r->setClock24(false);
    EXPECT_EQ(storedValue("sleepMinutes").toInt(), 20);
}

TEST_F(RegionTest, SettingsThatAreNoFileAreLeftAlone)
{
    // Opening a named pipe for reading blocks until a writer comes, so a region that opened this
    // path like a plain file would hang here. The new zone must still take effect in memory.
    ASSERT_EQ(mkfifo(dir_.file("settings.ini").c_str(), 0600), 0);
    auto r = region();
    EXPECT_EQ(r->timeZone(), "Europe/Berlin");
    r->setTimeZone("UTC");
    EXPECT_EQ(r->timeZone(), "UTC");
}

TEST_F(RegionTest, TextsOfTheZone)
{
    // UTC makes the expected texts readable straight from the timestamps: 1720000000 seconds is
    // 09:46:40 on 3 July 2024, and the seconds are dropped.
    writeSettings("timeZone=UTC\nclock24=true\n");
    auto r = region();
    const struct {
        qlonglong msecs;
        bool clock24;
        QString text;
    } cases[] = {
        {0, true, "1 Jan 1970, 00:00"},
        {0, false, "1 Jan 1970, 12:00 AM"},
        {1720000000000, true, "3 Jul 2024, 09:46"},
        {1720000000000, false, "3 Jul 2024, 9:46 AM"},
        {1720040000000, false, "3 Jul 2024, 8:53 PM"},
    };
    for (const auto &c : cases) {
        r->setClock24(c.clock24);
        EXPECT_EQ(r->formatDateTime(c.msecs), c.text) << c.msecs;
    }
    r->setTimeZone("Europe/Berlin");
    r->setClock24(true);
    // The same instant is two hours later on Berlin's summer clock, 11:46, while the November one
    // below gets a single hour: 22:13 UTC becomes 23:13.
    EXPECT_EQ(r->formatDateTime(1720000000000), "3 Jul 2024, 11:46");
    EXPECT_EQ(r->formatDateTime(1700000000000), "14 Nov 2023, 23:13");

    // From here on the texts depend on the present moment, so they are compared with a clock read
    // here or checked only for their shape.
    const QDateTime now = QDateTime::currentDateTime().toTimeZone(QTimeZone("Europe/Berlin"));
    EXPECT_EQ(r->today(), now.date().toString(Qt::ISODate));
    EXPECT_TRUE(r->todayLong().startsWith(r->today() + " "));
    // The long form ends in the weekday, and every English weekday name ends in "day".
    EXPECT_TRUE(r->todayLong().endsWith("day"));
    EXPECT_EQ(r->offset(), now.offsetFromUtc() == 3600 ? "UTC+1" : "UTC+2");
    // Five characters are "HH:mm", which holds because the 24-hour clock was switched on above.
    EXPECT_EQ(r->clock().size(), 5);
    EXPECT_GE(r->nowMinutes(), 0);
    EXPECT_LT(r->nowMinutes(), 1440);
    EXPECT_EQ(r->areas().size(), 8);
    // Area names are matched with their case, so "europe" finds nothing.
    EXPECT_TRUE(r->zones("europe").isEmpty());
    EXPECT_FALSE(r->zones("Europe").isEmpty());
}

// A shell command that prints the JSON and ends with the given status. The JSON stands in single
// quotes, so it must not contain one itself; '%s' keeps printf from interpreting percent signs and
// backslashes in it.
std::string reply(const std::string &json, int exitCode = 0)
{
    return "printf '%s' '" + json + "'; exit " + std::to_string(exitCode);
}

const std::string lisbon =
    R"({"status":"success","country":"Portugal","city":"Lisbon","lat":38.7223,"lon":-9.1393,"timezone":"Europe/Lisbon"})";
// A whole SignalLog entry, not just the message, for a command that ran but gave no usable answer.
const QString notFound = "detected false Couldn't find the location. Is Wi-Fi connected?";

// The first "changed" marks the start of a lookup and the second its end; "tick" follows only when
// a place was found, and "detected" comes last.
TEST_F(RegionTest, DetectThroughTheConfiguredCommand)
{
    const struct {
        const char *name;
        std::string command;
        QStringList signalNames;
        QString zone, city, country;
        double latitude, longitude;
    } cases[] = {
        {"Lisbon", reply(lisbon), {"changed", "changed", "tick", "detected true Lisbon, Portugal"},
         "Europe/Lisbon", "Lisbon", "Portugal", 38.7223, -9.1393},
        {"no place", reply(R"({"status":"success","timezone":""})"), {"changed", "changed", "tick", "detected true , "},
         "Europe/Berlin", "", "", 0, 0},
        {"unknown zone", reply(R"({"status":"success","city":"Atlantis","timezone":"Sea/Atlantis"})"),
         {"changed", "changed", "tick", "detected true Atlantis, "}, "Europe/Berlin", "Atlantis", "", 0, 0},
        {"out of range", reply(R"({"status":"success","city":"Pole","lat":91,"lon":-181})"),
         {"changed", "changed", "tick", "detected true Pole, "}, "Europe/Berlin", "Pole", "", 0, 0},
        {"control characters", "printf '{\"status\":\"success\",\"city\":\"Li\\\\u001bsbon\\\\u0000\"}'",
         {"changed", "changed", "tick", "detected true Lisbon, "}, "Europe/Berlin", "Lisbon", "", 0, 0},
        {"good reply, exit 1", reply(lisbon, 1), {"changed", "changed", notFound}, "Europe/Berlin", "Home", "Here", 1, 2},
        {"status fail", reply(R"({"status":"fail","message":"private range"})"), {"changed", "changed", notFound},
         "Europe/Berlin", "Home", "Here", 1, 2},
        {"not JSON", "echo 'Service Unavailable'", {"changed", "changed", notFound}, "Europe/Berlin", "Home", "Here", 1, 2},
        {"too long", "head -c 70000 /dev/zero | tr '\\0' ' '; " + reply(lisbon), {"changed", "changed", notFound},
         "Europe/Berlin", "Home", "Here", 1, 2},
        {"endless", "yes", {"changed", "changed", notFound}, "Europe/Berlin", "Home", "Here", 1, 2},
        {"crash", "kill -9 $$", {"changed", "changed", notFound}, "Europe/Berlin", "Home", "Here", 1, 2},
    };
    for (const auto &c : cases) {
        // Home, Here, 1 and 2 are what the failing rows must still show afterwards. Rewriting the
        // file also removes the timeZone key a successful row has saved.
        writeSettings("city=Home\ncountry=Here\nlatitude=1\nlongitude=2\nsleepMinutes=9\n");
        ScopedEnv geo("VESK_GEO_CMD", c.command);
        auto r = region();
        SignalLog log(*r);
        QSignalSpy detected(r.get(), &Region::detected);
        r->detect();
        // detect() only starts the command, so the region is still busy when it returns; the
        // result arrives while waitUntil() waits.
        EXPECT_TRUE(r->detecting()) << c.name;
        ASSERT_TRUE(waitUntil([&] { return detected.size() == 1; })) << c.name;
        EXPECT_FALSE(r->detecting()) << c.name;
        EXPECT_EQ(log.names(), c.signalNames) << c.name;
        EXPECT_EQ(r->timeZone(), c.zone) << c.name;
        EXPECT_EQ(r->city(), c.city) << c.name;
        EXPECT_EQ(r->country(), c.country) << c.name;
        EXPECT_DOUBLE_EQ(r->latitude(), c.latitude) << c.name;
        EXPECT_DOUBLE_EQ(r->longitude(), c.longitude) << c.name;
        const bool ok = detected.at(0).at(0).toBool();
        // The starting file has no timeZone key, so finding one means the region has saved.
        EXPECT_EQ(storedValue("timeZone").isValid(), ok) << c.name << ": only a found place is saved";
        if (ok) {
            EXPECT_EQ(storedValue("timeZone").toString(), c.zone) << c.name;
            EXPECT_EQ(storedValue("city").toString(), c.city) << c.name;
        }
        EXPECT_EQ(storedValue("sleepMinutes").toInt(), 9) << c.name;
        // The result can come before the process object is gone. Waiting for that catches a child
        // left running, as "yes" would be, since it never ends by itself.
        ASSERT_TRUE(waitUntil([&] { return r->findChildren<QProcess *>().isEmpty(); })) << c.name;
    }
}

TEST_F(RegionTest, OneLookupAtATime)
{
    // Each run leaves a line in "runs", and the half-second sleep keeps the first one going while
    // the second detect() is made.
    ScopedEnv geo("VESK_GEO_CMD", "echo started >> " + dir_.file("runs") + "; sleep 0.5; " + reply(lisbon));
    auto r = region();
    QSignalSpy detected(r.get(), &Region::detected);
    QSignalSpy changed(r.get(), &Region::changed);
    r->detect();
    r->detect();
    // Only the first call signals; the second one is ignored and not queued.
    EXPECT_EQ(changed.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return detected.size() == 1; }));
    // The condition can't be met, so this waits out its full time to give a wrongly started second
    // lookup the chance to report.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(detected.size(), 1);
    EXPECT_EQ(readFile(dir_.file("runs")), "started\n");
    // Once it has ended, another may start.
    r->detect();
    ASSERT_TRUE(waitUntil([&] { return detected.size() == 2; }));
    EXPECT_EQ(readFile(dir_.file("runs")), "started\nstarted\n");
}

TEST_F(RegionTest, LookupThatCannotStart)
{
    TempDir empty;
    ScopedEnv geo("VESK_GEO_CMD", "");
    // PATH holds nothing but an empty directory, so no program can be found by name.
    ScopedEnv path("PATH", empty.path());
    auto r = region();
    SignalLog log(*r);
    QSignalSpy detected(r.get(), &Region::detected);
    r->detect();
    ASSERT_TRUE(waitUntil([&] { return detected.size() == 1; }));
    // A command that can't start has a message of its own, unlike one that ran and failed, but the
    // same start and end signals.
    EXPECT_EQ(log.names(), (QStringList{"changed", "changed", "detected false Couldn't look up the location"}));
    EXPECT_FALSE(r->detecting());
    EXPECT_FALSE(settingsExist());
}

}  // namespace
