/*
 * Checks the judgements on a notice and the settings they rest on, without network or signature:
 * the tests fill Settings and Update by hand and call the functions directly. Where a judgement
 * reads the installation, a temporary folder plays the root and its files are written first. The
 * environment tests set variables through scoped guards, so one test's values do not reach the
 * next.
 */
#include "veskmail/cmd/vesk-update/notice.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace vesk::update {
namespace {

using signedupdate::Update;
using vesk::testing::ScopedEnv;
using vesk::testing::TempDir;
using vesk::testing::writeFile;

struct CompatCase {
    const char *os;
    const char *minOS;
    const char *maxOS;
    bool ok;
    const char *sentence;
};

TEST(Compatible, MinOSRefusesAndMaxOSOnlyWarns) {
    const CompatCase cases[] = {
        {"", "9.0", "1.0", true, ""},
        {"3.16.2.3", "3.10", "3.20", true, ""},
        {"3.9", "3.10", "", false, "Needs reMarkable OS 3.10 or newer (this tablet has 3.9)."},
        {"3.22.0.64", "3.10", "3.20", true, "Not yet tested with reMarkable OS 3.22.0.64 (tested up to 3.20)."},
        {"3.20.0.1", "", "3.20", true, "Not yet tested with reMarkable OS 3.20.0.1 (tested up to 3.20)."},
        {"3.20", "3.20", "3.20", true, ""},
        {"1.0", "", "", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.os);
        Settings settings;
        settings.osVersion = c.os;
        Update notice;
        notice.MinOS = c.minOS;
        notice.MaxOS = c.maxOS;
        const auto [ok, sentence] = compatible(settings, notice);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(sentence, c.sentence);
    }
}

struct NewerCase {
    const char *name;
    const char *installedVersion;
    const char *installedLabel;  // null: no label file
    const char *version;
    const char *label;
    bool newer;
};

TEST(Newer, LabelVersionsDecideWhenBothHaveOneElseTheVersions) {
    // "Pro 1.10" against "Pro 1.4" is decided by 10 > 4, whatever the versions say. If either
    // side's label yields no version, the plain versions decide, and there 1.2.0 equals 1.2.
    const NewerCase cases[] = {
        {"labels beat versions", "1.0", "Pro 1.10", "9.0", "Pro 1.4", false},
        {"label version newer", "9.0", "Pro 1.4", "1.0", "Pro 1.10", true},
        {"notice label without a version", "1.0", "Pro 1.10", "1.1", "Pro", true},
        {"one-word label is no version", "1.0", "Pro 1.10", "1.1", "2.0", true},
        {"installed without a label", "1.2", nullptr, "1.10", "Pro 1.0", true},
        {"same version", "1.2", nullptr, "1.2.0", "", false},
        {"older release (downgrade)", "1.10", nullptr, "1.9", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        Settings settings;
        settings.root = root.path();
        settings.channel = "pro";
        // The installed version is looked up under the channel's own folder, so channel and path
        // must agree.
        writeFile(root.file("packages/pro/engine"), c.installedVersion);
        if (c.installedLabel)
            writeFile(root.file("packages/pro/name"), c.installedLabel);
        Update notice;
        notice.Version = c.version;
        notice.Label = c.label;
        EXPECT_EQ(newer(settings, notice), c.newer);
    }
}

TEST(Describe, SizeIsRoundedToTheNearestMegabyte) {
    // The half is 524288 bytes: one byte less gives 0, exactly that gives 1. The largest size must
    // round up too, which adding the half before dividing would overflow.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {1572864, 2}, {1048575, 1}, {524287, 0}, {524288, 1}, {0, 0}, {INT64_MAX, INT64_MAX / (1 << 20) + 1}};
    for (const auto &[size, mb] : cases) {
        Settings settings;
        settings.root = "/nonexistent-root";
        settings.workDir = "/nonexistent-work";
        Update notice;
        notice.Size = size;
        notice.File = "vellora-1.tar.gz";
        EXPECT_EQ(describe(settings, notice)["sizeMB"], mb) << size;
    }
}

TEST(Settings, InstallationValuesComeFromThePackageFolderThenTheRoot) {
    TempDir dir;
    ScopedEnv root("VESK_ROOT", dir.file("vesk/"));
    ScopedEnv work("VESK_UPDATE_DIR", "");
    ScopedEnv package("VESK_PACKAGE", nullptr);
    ScopedEnv os("VESK_OS_VERSION", "");
    ScopedEnv url("VESK_UPDATE_URL", "https://example.test/wp-json/vellora//");
    ScopedEnv only("VESK_ONLY", "Notes-2");
    ScopedEnv dry("VESK_UPDATE_DRYRUN", "");
    writeFile(dir.file("os-release"), "NAME=Codex\nIMG_VERSION=\"3.20.0.92\"\n");
    writeFile(dir.file("vesk/VERSION"), " 1.5\n");
    writeFile(dir.file("vesk/PROFILE-name"), "Vellora Pro 1.5\n");
    writeFile(dir.file("vesk/packages/pro/engine"), "  \n");
    auto s = Settings::fromEnvironment(dir.file("os-release"));
    // An empty VESK_UPDATE_DIR counts as unset, and the folders then lie beside the root, not in
    // it. The root's trailing slash must not disturb that.
    EXPECT_EQ(s.workDir, dir.file("vellora-update"));
    EXPECT_EQ(s.previousDir, dir.file("vellora-previous"));
    EXPECT_EQ(s.channel, "pro");
    EXPECT_EQ(s.osVersion, "3.20.0.92");
    EXPECT_EQ(s.baseUrl, "https://example.test/wp-json/vellora");
    // The digit and hyphen discard the whole value; it is not cut down to "Notes".
    EXPECT_EQ(s.only, "");
    EXPECT_FALSE(s.dryRun);
    EXPECT_EQ(s.currentVersion(), "1.5");  // a blank engine file does not count
    EXPECT_EQ(s.installedLabel(), "Vellora Pro 1.5");
    // The same Settings object gives the new values afterwards: version and label are read from
    // the files at each call, not kept.
    writeFile(dir.file("vesk/packages/pro/engine"), "1.6.2\n");
    writeFile(dir.file("vesk/packages/pro/name"), "Pro 1.6\n");
    EXPECT_EQ(s.currentVersion(), "1.6.2");
    EXPECT_EQ(s.installedLabel(), "Pro 1.6");
    // Without a channel the version falls back to the root's VERSION, but the label does not fall
    // back to PROFILE-name.
    s.channel = "";
    EXPECT_EQ(s.currentVersion(), "1.5");
    EXPECT_EQ(s.installedLabel(), "");
}

TEST(Settings, TheStartArgumentIsLettersOnly) {
    const std::pair<const char *, const char *> cases[] = {
        {"Notes", "Notes"}, {"newsleaf", "newsleaf"}, {"app2", ""}, {"a-b", ""}, {"a b", ""}, {"", ""}, {"x;y", ""}};
    for (const auto &[value, want] : cases) {
        ScopedEnv only("VESK_ONLY", value);
        EXPECT_EQ(Settings::fromEnvironment("/nonexistent").only, want) << value;
    }
}

TEST(StatusLine, CodesCarryTheirStandardReason) {
    EXPECT_EQ(statusLine(503), "503 Service Unavailable");
    EXPECT_EQ(statusLine(404), "404 Not Found");
    // A code without a standard reason stands alone, with no trailing blank.
    EXPECT_EQ(statusLine(599), "599");
}

}  // namespace
}  // namespace vesk::update
