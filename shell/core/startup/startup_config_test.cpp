/*
 * Checks the start-up decisions at their edges: the width at which the tablet name flips, the
 * files that decide the package profile, the JSON shapes accepted as page arguments, and the pages
 * picked for warming. Inputs are passed in as arguments, so the tests set no environment
 * variables, and where files matter each case builds them in a temporary folder.
 */
#include "shell/core/startup/startup_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "testing/test_support.h"

namespace {

using vesk::testing::TempDir;
using vesk::testing::writeFile;

TEST(TabletName, WidthRuleAndOverride)
{
    EXPECT_EQ(startup::tabletName(1199, std::nullopt), "move");
    // 1199 and 1200 lie on either side of the limit, which pins the comparison as strictly below
    // 1200.
    EXPECT_EQ(startup::tabletName(1200, std::nullopt), "pro");
    EXPECT_EQ(startup::tabletName(954, std::nullopt), "move");
    // The override wins even at a width that would otherwise give "pro".
    EXPECT_EQ(startup::tabletName(1620, QStringLiteral("custom")), "custom");
}

TEST(PackageProfile, FilesOfTheRootDecide)
{
    // Names padded with spaces or a line break expect the trimmed text. "news/x" still makes the
    // profile not full, but gets the base name, because a package with a slash is not looked up as
    // a folder.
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
        // A fresh root per row keeps a PROFILE file or packages folder of one row from deciding
        // the next.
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
    // An explicit list is taken as it stands; the folder plays no part in it.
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
    // Folder.qml passes both the name pattern and the upper-case rule, so only its being a folder
    // keeps it out.
    QDir().mkpath(QString::fromStdString(dir.file("Folder.qml")));
    QStringList names = startup::warmPageNames(" all ", QString::fromStdString(dir.path()));
    // The listing comes in no set order, so both sides are sorted before they are compared.
    names.sort();
    QStringList expected = {"Home", "Settings", QStringLiteral("Élan"), QStringLiteral("\U0001D400tlas")};
    expected.sort();
    EXPECT_EQ(names, expected);
    // The keyword is matched by case, so "All" is an ordinary page name.
    EXPECT_EQ(startup::warmPageNames("All", "/nowhere"), QStringList({"All"}));
}

}  // namespace
