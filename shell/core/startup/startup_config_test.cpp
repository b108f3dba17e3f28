#include "shell/core/startup/startup_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;
using vesk::testing::writeFile;

TEST(PanelDimension, UsesOnlyPositiveIntegers)
{
    struct Case {
        const char *raw;
        int expected;
    } cases[] = {{"1620", 1620}, {"0", 954}, {"-5", 954}, {"abc", 954}, {"", 954}, {"12x", 954}, {"1", 1}};
    for (const auto &c : cases)
        EXPECT_EQ(startup::panelDimension(c.raw, 954), c.expected) << c.raw;
}

TEST(SnapshotDelay, DecimalAboveZeroElseDefault)
{
    struct Case {
        const char *raw;
        int expected;
    } cases[] = {{"250", 250}, {"010", 10}, {"0x10", 1500}, {"0", 1500}, {"-3", 1500}, {"", 1500}, {"soon", 1500}};
    for (const auto &c : cases)
        EXPECT_EQ(startup::snapshotDelayMs(c.raw), c.expected) << c.raw;
}

TEST(ClientMode, OnlyExactlyOne)
{
    struct Case {
        const char *value;
        bool client;
    } cases[] = {{"1", true}, {"true", false}, {"01", false}, {"", false}, {"1 ", false}};
    for (const auto &c : cases) {
        qputenv("VESK_CLIENT", c.value);
        EXPECT_EQ(startup::clientMode(), c.client) << c.value;
    }
    qunsetenv("VESK_CLIENT");
    EXPECT_FALSE(startup::clientMode());
}

TEST(TabletName, WidthRuleAndOverride)
{
    qunsetenv("VESK_TABLET");
    EXPECT_EQ(startup::tabletName(1199), "move");
    EXPECT_EQ(startup::tabletName(1200), "pro");
    EXPECT_EQ(startup::tabletName(954), "move");
    qputenv("VESK_TABLET", "custom");
    EXPECT_EQ(startup::tabletName(1620), "custom");
    qunsetenv("VESK_TABLET");
}

TEST(PackageProfile, FilesOfTheRootDecide)
{
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        const char *package;
        bool full;
        const char *packageName;
    } cases[] = {
        {"nothing installed", {}, "", true, ""},
        {"profile file", {{"PROFILE", "x"}, {"PROFILE-name", "  Reader pack \n"}}, "", false, "Reader pack"},
        {"packages folder", {{"packages/news/name", "News"}, {"PROFILE-name", "Base"}}, "", false, "Base"},
        {"named package", {{"packages/news/name", " News \n"}, {"PROFILE-name", "Base"}}, "news", false, "News"},
        {"package with slash", {{"packages/news/name", "News"}, {"PROFILE-name", "Base"}}, "news/x", false, "Base"},
        {"package without name file", {{"PROFILE-name", "Base"}}, "other", false, "Base"},
        {"no name file at all", {{"PROFILE", ""}}, "", false, ""},
    };
    for (const auto &c : cases) {
        TempDir root;
        for (const auto &[path, content] : c.files)
            writeFile(root.file(path), content);
        const auto profile = startup::packageProfile(QString::fromStdString(root.path()), c.package);
        EXPECT_EQ(profile.fullPackage, c.full) << c.name;
        EXPECT_EQ(profile.packageName, QString::fromUtf8(c.packageName)) << c.name;
    }
}

TEST(StartArgs, OnlyTopLevelObjects)
{
    EXPECT_EQ(startup::startArgs(R"({"action":"quit","n":2})").value("action").toString(), "quit");
    EXPECT_EQ(startup::startArgs(R"({"n":2})").value("n").toInt(), 2);
    EXPECT_TRUE(startup::startArgs("").isEmpty());
    EXPECT_TRUE(startup::startArgs("[1,2]").isEmpty());
    EXPECT_TRUE(startup::startArgs("{broken").isEmpty());
    EXPECT_TRUE(startup::startArgs("\"text\"").isEmpty());
}

TEST(WarmPageNames, ListIsSplitAtSpaces)
{
    EXPECT_EQ(startup::warmPageNames("  Home   Settings  ", "/nowhere"), QStringList({"Home", "Settings"}));
    EXPECT_TRUE(startup::warmPageNames("   ", "/nowhere").isEmpty());
}

TEST(WarmPageNames, AllTakesUpperCasePagesButMain)
{
    TempDir dir;
    // "𝐀tlas" starts with an upper-case letter outside the basic plane; "ǅigraph"
    // with a title-case letter, which is not upper case.
    for (const char *name : {"Main.qml", "Home.qml", "Settings.qml", "helper.qml", "2Pages.qml", "Élan.qml",
                             "Notes.txt", "Upper.QML", "\U0001D400tlas.qml", "\u01C5igraph.qml"})
        writeFile(dir.file(name), "");
    QDir().mkpath(QString::fromStdString(dir.file("Folder.qml")));
    QStringList names = startup::warmPageNames(" all ", QString::fromStdString(dir.path()));
    names.sort();
    QStringList expected = {"Home", "Settings", QStringLiteral("Élan"), QStringLiteral("\U0001D400tlas")};
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(startup::warmPageNames("All", "/nowhere"), QStringList({"All"}));
}

}  // namespace
