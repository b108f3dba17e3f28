// The shell's settings file: writes only on change, and a change made by
// another writer is seen on the next read.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "shell/core/files/small_file.h"
#include "shell/core/system/settings_cache.h"
#include "shell/core/system/system.h"
#include "shell/core/system/testing/system_fixture.h"
#include "testing/fifo_watchdog.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

// Sets the file's modification time explicitly: two writes within one
// millisecond would otherwise look like no change at all.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    // ReadWrite opens the file without emptying it, so only the time changes. A failed ASSERT
    // leaves just this helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

QDateTime modified(const QString &path)
{
    return QFileInfo(path).lastModified();
}

// Far from the time a write during the test would set, so finding it again later means that the
// file was not written.
const QDateTime longAgo(QDate(2020, 1, 2), QTime(3, 4, 5));

TEST(SettingsCache, MissingFileIsCreatedByAnyWrite)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("data/settings.ini"));
    SettingsCache cache;
    // Opens the cache on a path that has no file, so the write below starts from a cached object.
    EXPECT_EQ(cache.value(path, QStringLiteral("sleepMinutes"), 15), QVariant(15));
    // Equal to what a read gives, yet the file does not exist: it is written.
    cache.setValue(path, QStringLiteral("absent"), QVariant());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(SettingsCache, UnchangedValueLeavesTheFileAlone)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("settings.ini"));
    SettingsCache cache;
    cache.setValue(path, QStringLiteral("theme"), QStringLiteral("paper"));
    // The time now also differs from the one the cache kept, so the next setValue re-reads the
    // file first and must still find the value equal.
    setModified(path, longAgo);

    cache.setValue(path, QStringLiteral("theme"), QStringLiteral("paper"));
    EXPECT_EQ(modified(path), longAgo);

    cache.setValue(path, QStringLiteral("theme"), QStringLiteral("ink"));
    // A differing value is written, which moves the time off longAgo. The text is then read
    // straight from the file, past the cache.
    EXPECT_NE(modified(path), longAgo);
    EXPECT_NE(readFile(path.toStdString()).find("theme=ink"), std::string::npos);
}

TEST(SettingsCache, AnotherWritersChangeIsSeenOnTheNextRead)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("settings.ini"));
    SettingsCache cache;
    cache.setValue(path, QStringLiteral("timeZone"), QStringLiteral("Europe/Oslo"));
    cache.setValue(path, QStringLiteral("sleepMinutes"), 10);
    // Confirms that the cache holds the old zone, so the read after the rewrite has something
    // stale it could wrongly give.
    EXPECT_EQ(cache.value(path, QStringLiteral("timeZone"), {}).toString(), QStringLiteral("Europe/Oslo"));

    // The region service rewrites the file through its own object.
    writeFile(path.toStdString(), "[General]\ntimeZone=America/Lima\ncity=Lima\nsleepMinutes=10\n");
    // Five seconds ahead, so the time differs from the cached one even when both writes fall
    // within the same clock step.
    setModified(path, QDateTime::currentDateTime().addSecs(5));

    EXPECT_EQ(cache.value(path, QStringLiteral("timeZone"), {}).toString(), QStringLiteral("America/Lima"));
    // This key never went through the cache, so finding it shows that new keys are picked up as
    // well as changed ones.
    EXPECT_EQ(cache.value(path, QStringLiteral("city"), {}).toString(), QStringLiteral("Lima"));

    // Our next write keeps the other writer's keys.
    cache.setValue(path, QStringLiteral("sleepMinutes"), 20);
    // A second cache starts with no object, path or time of its own, so its answers do not rest on
    // what the first one remembers.
    SettingsCache fresh;
    EXPECT_EQ(fresh.value(path, QStringLiteral("city"), {}).toString(), QStringLiteral("Lima"));
    EXPECT_EQ(fresh.value(path, QStringLiteral("sleepMinutes"), {}).toInt(), 20);
}

TEST(SettingsCache, AbsentKeyGivesTheFallbackUnchanged)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("settings.ini"));
    SettingsCache cache;
    cache.setValue(path, QStringLiteral("present"), true);
    // No value, a number, a text and a list: a fallback converted to another type on its way back
    // would show in one of them.
    const QVariant fallbacks[] = {QVariant(), QVariant(7), QVariant(QStringLiteral("x")),
                                  QVariant(QStringList{QStringLiteral("a")})};
    for (const QVariant &fallback : fallbacks) {
        const QVariant value = cache.value(path, QStringLiteral("missing"), fallback);
        // Checked apart from equality, so a failure tells a lost value from a changed one.
        EXPECT_EQ(value.isValid(), fallback.isValid());
        EXPECT_EQ(value, fallback);
    }
}

TEST(SettingsCache, OneCachedFileAtATime)
{
    TempDir dir;
    const QString first = QString::fromStdString(dir.file("one.ini"));
    const QString second = QString::fromStdString(dir.file("two.ini"));
    SettingsCache cache;
    cache.setValue(first, QStringLiteral("k"), 1);
    // The same key is used on purpose: a cache that kept the first file's object would store 2
    // there, and the read of the first file below would give 2 instead of 1.
    cache.setValue(second, QStringLiteral("k"), 2);
    // Going back drops the second file's object and opens the first file again, so the value must
    // have outlived the object that wrote it.
    EXPECT_EQ(cache.value(first, QStringLiteral("k"), {}).toInt(), 1);
    EXPECT_EQ(cache.value(second, QStringLiteral("k"), {}).toInt(), 2);
}

TEST(SettingsCache, AFileThatIsNotASmallRegularFileCountsAsUnreadableAndIsLeftAlone)
{
    // Getting "stored" instead of "fallback" for the oversized file would mean that it had been
    // read after all.
    const std::string stored = "[General]\ntheme=stored\n";
    const struct {
        const char *label;
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"a FIFO", [](const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"an endless device",
         [](const std::string &path) { ASSERT_EQ(vesk::testing::makeEndlessDevice(path), 0); }},
        {"a folder", [](const std::string &path) { std::filesystem::create_directory(path); }},
        {"a file over the size limit",
         [&stored](const std::string &path) {
             // The valid settings stay at the start while truncate extends the file to one byte
             // past the limit, so size alone rules it out.
             writeFile(path, stored);
             ASSERT_EQ(::truncate(path.c_str(), smallfile::sizeLimit + 1), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string file = dir.file("settings.ini");
        c.make(file);
        struct stat before {};
        // lstat describes the entry itself without opening it, so the test cannot get stuck on a
        // FIFO here.
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);
        const QString path = QString::fromStdString(file);
        // Set up ahead of the first cache access, so it covers both the read and the write.
        FifoWatchdog watchdog(file);
        SettingsCache cache;
        EXPECT_EQ(cache.value(path, QStringLiteral("theme"), QStringLiteral("fallback")), QVariant("fallback"));
        // Dropped without a report: settingsFor gives null and setValue returns early.
        cache.setValue(path, QStringLiteral("theme"), QStringLiteral("ink"));
        EXPECT_FALSE(watchdog.fired()) << "the settings file was waited on";
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0);
        // The same inode shows that the entry was not swapped for a new file, as saving through a
        // rename would do; size and time show that nothing was written in place.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

TEST(SettingsCache, AFileAtTheSizeLimitIsStillRead)
{
    TempDir dir;
    const std::string file = dir.file("settings.ini");
    std::string text = "[General]\ntheme=stored\n";
    // Line breaks add no settings, so the file grows to exactly sizeLimit with its meaning
    // unchanged. Together with the case one byte over, this pins the limit as inclusive.
    text.resize(std::size_t(smallfile::sizeLimit), '\n');
    writeFile(file, text);
    SettingsCache cache;
    EXPECT_EQ(cache.value(QString::fromStdString(file), QStringLiteral("theme"), {}), QVariant("stored"));
}

TEST(SettingsCache, ACachedFileReplacedByAFifoIsNotWaitedOn)
{
    TempDir dir;
    const std::string file = dir.file("settings.ini");
    const QString path = QString::fromStdString(file);
    SettingsCache cache;
    // Leaves an open object for this path, so the test shows that the kind of file is checked on
    // every access and not just on the first.
    cache.setValue(path, QStringLiteral("theme"), QStringLiteral("ink"));
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    FifoWatchdog watchdog(file);
    // 7 would also be right for an object still in memory, as the key was never stored; what
    // matters is that the call returns without waiting.
    EXPECT_EQ(cache.value(path, QStringLiteral("other"), 7), QVariant(7));
    cache.setValue(path, QStringLiteral("theme"), QStringLiteral("paper"));
    EXPECT_FALSE(watchdog.fired());
    // A regular file in its place again is read as usual.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    writeFile(file, "[General]\ntheme=back\n");
    // An old time surely differs from the one kept for the cache's own write, so the next read
    // syncs even if both files were written within a millisecond.
    setModified(path, longAgo);
    EXPECT_EQ(cache.value(path, QStringLiteral("theme"), {}), QVariant("back"));
}

TEST(SettingsCache, SystemRoundTripInTheDataDirectory)
{
    const QString scratch = qEnvironmentVariable("VESK_TEST_SCRATCH");
    // Must stop the test before remove_all: every text starts with an empty one, so the check
    // below would pass for any root if the scratch variable were unset.
    ASSERT_FALSE(scratch.isEmpty());
    ASSERT_TRUE(fixtureRoot().startsWith(scratch));
    // With the data directory gone, settings.ini can only come from the calls below.
    std::filesystem::remove_all(dataDirOf(fixtureRoot()).toStdString());
    TempDir device;
    SystemPlatform platform;
    // The status folders all point at an empty temporary folder, which keeps the machine's own
    // battery and network out of the test.
    for (QString *folder : {&platform.powerSupplyDir, &platform.netDir, &platform.lpgprDir, &platform.runDir})
        *folder = QString::fromStdString(device.path());
    platform.cmdlinePath = QString::fromStdString(device.file("cmdline"));
    platform.now = [] { return QDateTime::currentDateTime(); };
    platform.endEventLoop = [](int) {};
    platform.rootDir = fixtureRoot();
    System system(platform);

    system.setSetting(QStringLiteral("clock24"), true);
    // Two entries, one with a space, show that a list comes back from the INI format with its
    // parts intact.
    system.setSetting(QStringLiteral("recent"), QStringList{QStringLiteral("a.pdf"), QStringLiteral("b pdf")});
    EXPECT_TRUE(QFileInfo::exists(dataDirOf(fixtureRoot()) + QStringLiteral("/settings.ini")));
    EXPECT_TRUE(system.setting(QStringLiteral("clock24"), false).toBool());

    // A cache apart from the shared one that System uses, so the list is not answered from that
    // object's state.
    SettingsCache reader;
    const QString path = dataDirOf(fixtureRoot()) + QStringLiteral("/settings.ini");
    EXPECT_EQ(reader.value(path, QStringLiteral("recent"), {}).toStringList(),
              (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b pdf")}));
}

}  // namespace
