/*
 * Runs the keeping, rolling back and script code against real folders in temporary directories.
 * The keep and rollback tests share a small installation whose entries hold telling texts such as
 * "old shell", so that reading a file back shows which version it came from. Failures are provoked
 * by a fake cp placed first on PATH, which misbehaves for one destination and passes the rest to
 * the real one. The script tests write the generated text to disk and run it with /bin/sh, with
 * stub programs that record how they were called.
 */
#include "veskmail/cmd/vesk-update/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "testing/test_support.h"

namespace vesk::update {
namespace {

using vesk::testing::fileExists;
using vesk::testing::makeExecutable;
using vesk::testing::readFile;
using vesk::testing::runProcess;
using vesk::testing::TempDir;
using vesk::testing::writeFile;

// An installation at dir/vesk with its work and previous folders beside it.
struct Installation {
    TempDir dir;
    Settings settings;

    // qml, bin and VERSION are among the kept entries, data is not. That lets the tests check both
    // that the program files are swapped and that the data stays out of it. The previous folder is
    // not created here; tests that need an older one write it themselves.
    Installation() {
        settings.root = dir.file("vesk");
        settings.workDir = dir.file("vellora-update");
        settings.previousDir = dir.file("vellora-previous");
        writeFile(settings.root + "/VERSION", "1.0\n");
        writeFile(settings.root + "/bin/vesk-shell", "old shell");
        writeFile(settings.root + "/qml/Main.qml", "old page");
        writeFile(settings.root + "/data/notes.txt", "the person's data");
    }
    std::string root(const std::string &relative) const { return settings.root + "/" + relative; }
};

TEST(KeepPrevious, CopiesTheKeptEntriesOnlyAndReplacesAnOlderCopyWhole) {
    Installation in;
    // Not part of the installation, so it survives only if the new copy were merged into the old
    // folder instead of replacing it.
    writeFile(in.settings.previousDir + "/stale", "from an older update");
    ASSERT_TRUE(keepPrevious(in.settings));
    EXPECT_EQ(readFile(in.settings.previousDir + "/VERSION"), "1.0\n");
    EXPECT_EQ(readFile(in.settings.previousDir + "/bin/vesk-shell"), "old shell");
    EXPECT_EQ(readFile(in.settings.previousDir + "/qml/Main.qml"), "old page");
    EXPECT_FALSE(fileExists(in.settings.previousDir + "/data"));
    EXPECT_FALSE(fileExists(in.settings.previousDir + "/stale"));
    EXPECT_FALSE(fileExists(in.settings.previousDir + ".new"));
    // The mode is set when the ".new" folder is made and has to come through the rename.
    struct stat info {};
    ASSERT_EQ(::stat(in.settings.previousDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A cp first on PATH that misbehaves for destinations ending in the given
// name: "fail" exits 1, "vanish" reports success and copies nothing.
struct MisbehavingCp {
    // Declared before path, whose initializer already needs the folder's name.
    TempDir bin;
    vesk::testing::ScopedEnv path;

    MisbehavingCp(const std::string &destinationEnd, const std::string &how)
        : path("PATH", bin.path() + ":" + std::getenv("PATH")) {
        // copyTree calls cp -a from to, which makes the destination $3. For "/qml" and "fail" the
        // script reads: case "$3" in *'/qml') echo no >&2; exit 1;; esac. Other destinations fall
        // through to /bin/cp, named in full because a bare cp would find this script again.
        writeFile(bin.file("cp"), "#!/bin/sh\ncase \"$3\" in *'" + destinationEnd + "') " +
                                      (how == "fail" ? "echo no >&2; exit 1" : "exit 0") +
                                      ";; esac\nexec /bin/cp \"$@\"\n");
        makeExecutable(bin.file("cp"));
    }
};

// bin is copied into the ".new" folder before qml fails, so there is a half-made copy to clean up.
// The 0.9 folder must be untouched, as it is removed only after the last entry is copied.
TEST(KeepPrevious, AFailedCopyKeepsTheOldPreviousFolder) {
    Installation in;
    writeFile(in.settings.previousDir + "/VERSION", "0.9\n");
    MisbehavingCp cp("/qml", "fail");
    const auto failed = keepPrevious(in.settings);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "couldn't keep a copy of this version (qml)");
    EXPECT_EQ(readFile(in.settings.previousDir + "/VERSION"), "0.9\n");
    EXPECT_FALSE(fileExists(in.settings.previousDir + ".new"));
}

TEST(Rollback, CopiesTheKeptVersionBackAndCanBeRepeated) {
    Installation in;
    ASSERT_TRUE(keepPrevious(in.settings));
    writeFile(in.root("VERSION"), "2.0\n");
    writeFile(in.root("bin/vesk-shell"), "new shell");
    // Has no counterpart in the kept bin. It must disappear, because the folder is replaced whole
    // and not copied over.
    writeFile(in.root("bin/only-new"), "x");
    writeFile(in.root("apps/new-app/app.json"), "{}");
    // The second round starts from an installation that is already rolled back and passes only if
    // the first one left the kept version in place.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(rollback(in.settings));
        EXPECT_EQ(readFile(in.root("VERSION")), "1.0\n");
        EXPECT_EQ(readFile(in.root("bin/vesk-shell")), "old shell");
        EXPECT_FALSE(fileExists(in.root("bin/only-new")));
        // Entries the kept version does not have are left alone, as is the data.
        EXPECT_TRUE(fileExists(in.root("apps/new-app/app.json")));
        EXPECT_EQ(readFile(in.root("data/notes.txt")), "the person's data");
        EXPECT_EQ(readFile(in.settings.previousDir + "/VERSION"), "1.0\n");
        // One folder and one plain file stand for the rest: neither the temporary copy nor the
        // entry moved aside may stay behind.
        for (const char *left : {"bin.rollback", "bin.replaced", "VERSION.rollback", "VERSION.replaced"})
            EXPECT_FALSE(fileExists(in.root(left))) << left;
    }
}

// A previous folder with bin but no VERSION does not count as a kept version, and is refused
// before an entry is touched.
TEST(Rollback, WithoutAKeptVersionNothingChanges) {
    Installation in;
    std::filesystem::create_directories(in.settings.previousDir + "/bin");
    const auto failed = rollback(in.settings);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "there's no previous version to go back to");
    EXPECT_EQ(readFile(in.root("bin/vesk-shell")), "old shell");
}

// The two cases fail on either side of the first rename: with "fail" the installed qml was not
// moved yet, with "vanish" it was and has to be renamed back.
TEST(Rollback, AFailedStepNeverLeavesAnEntryMissing) {
    struct Case {
        const char *how;
        const char *error;
    };
    const Case cases[] = {
        {"fail", "couldn't copy back qml"},
        // The copy "succeeded" but is not there: the rename in fails after
        // the installed entry was moved aside, and it must come back.
        {"vanish", "rename "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        Installation in;
        ASSERT_TRUE(keepPrevious(in.settings));
        writeFile(in.root("bin/vesk-shell"), "new shell");
        writeFile(in.root("qml/Main.qml"), "new page");
        // Set up after keepPrevious. Only qml's copy ends in this name, so bin.rollback still goes
        // through the real cp and bin is swapped before the failure.
        MisbehavingCp cp("/qml.rollback", c.how);
        const auto failed = rollback(in.settings);
        ASSERT_FALSE(failed);
        // Compares just the start, since a rename error goes on with temporary paths and the
        // system's text.
        EXPECT_EQ(failed.error().message().substr(0, std::string(c.error).size()), c.error);
        // bin came before qml and stays replaced; qml is the new one, whole.
        EXPECT_EQ(readFile(in.root("bin/vesk-shell")), "old shell");
        EXPECT_EQ(readFile(in.root("qml/Main.qml")), "new page");
        EXPECT_FALSE(fileExists(in.root("qml.replaced")));
    }
}

struct Hostile {
    const char *name;
    ScriptValues values;
};

// The script runs against a fixture installation; the values must reach it
// as data whatever they hold.
TEST(InstallerScript, HostileValuesStayDataAndTheScriptDoesItsSteps) {
    // Tries the ways out of a shell string: a closing quote, semicolons, backticks, $(...), and a
    // line feed followed by a comment. A piece that ran would leave a marker file.
    const std::string nasty = "1.0'; touch \"$HOME/pwned\"; echo '`touch pwned2` $(touch pwned3)\n# ; touch pwned4";
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "install succeeds" : "install fails");
        TempDir dir;
        // Folder names with quotes, $ and spaces, as the environment may give them.
        const auto base = dir.file("it's $HOME `x`");
        ScriptValues v;
        v.version = nasty;
        v.workDir = base + "/work dir";
        v.unpacked = v.workDir + "/unpacked";
        v.topFolder = v.unpacked + "/vellora-2.0 '\"$(touch pwned5)";
        v.replaced = "0.9;touch pwned6";
        v.root = base + "/root";
        v.only = "Notes";
        // Echoes its first argument, so "installing update" in the log shows that the script
        // passed "update". The other variant exits with 3 to send the script into its rollback
        // branch.
        writeFile(v.topFolder + "/install.sh",
                  succeeds ? "echo installing \"$1\"; exit 0\n" : "echo broken; exit 3\n");
        writeFile(v.workDir + "/vellora-2.0.tar.gz", "package");
        // Must be overwritten with ok or failed.
        writeFile(v.workDir + "/result", "stale");
        // Ends each argument with a bar: "Notes|" means exactly one argument arrived.
        writeFile(v.root + "/bin/vesk-start", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/started\"\n");
        makeExecutable(v.root + "/bin/vesk-start");
        writeFile(v.root + "/bin/vesk-update",
                  "#!/bin/sh\nprintf '%s %s %s\\n' \"$VESK_ROOT\" \"$VESK_UPDATE_DIR\" \"$1\" > \"$(dirname \"$0\")/rolled\"\n");
        makeExecutable(v.root + "/bin/vesk-update");
        std::filesystem::create_directories(v.root + "/data");
        const auto script = installerScript(v);
        // Takes the text between the first and second line feed. The version holds a line feed
        // itself, so its tail is found here only if commentText removed that.
        const auto secondLine = script.substr(script.find('\n') + 1, script.find('\n', script.find('\n') + 1) - script.find('\n') - 1);
        EXPECT_NE(secondLine.find("# ; touch pwned4 (start: Notes)"), std::string::npos)
            << "the comment line was cut: " << secondLine;
        writeFile(v.workDir + "/run-update.sh", script);

        // HOME and the working folder are both the temporary directory, where the markers are
        // looked for.
        const auto run = runProcess({"/bin/sh", v.workDir + "/run-update.sh"},
                                    {.env = {{"HOME", dir.path()}}, .workDir = dir.path()});
        // Holds for the failing install too, since the script's last command is the vesk-start
        // stub.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const char *marker : {"pwned", "pwned2", "pwned3", "pwned4", "pwned5", "pwned6"}) {
            EXPECT_FALSE(fileExists(dir.file(marker))) << marker;
            EXPECT_FALSE(fileExists(v.topFolder + "/" + marker)) << marker;
        }
        EXPECT_FALSE(fileExists(v.unpacked));
        EXPECT_FALSE(fileExists(v.workDir + "/vellora-2.0.tar.gz"));
        EXPECT_EQ(readFile(v.root + "/bin/started"), "Notes|");
        const auto log = readFile(v.workDir + "/install.log");
        EXPECT_NE(log.find(" installing " + nasty + "\n"), std::string::npos) << log;
        if (succeeds) {
            EXPECT_EQ(readFile(v.workDir + "/result"), "ok\n");
            EXPECT_EQ(readFile(v.root + "/data/just-updated"), "0.9;touch pwned6\n");
            EXPECT_NE(log.find("installing update"), std::string::npos) << log;
            EXPECT_FALSE(fileExists(v.root + "/bin/rolled"));
        } else {
            EXPECT_EQ(readFile(v.workDir + "/result"), "failed\n");
            EXPECT_NE(log.find("== install failed: going back to 0.9;touch pwned6\n"), std::string::npos) << log;
            // The rollback is told which installation it is for.
            EXPECT_EQ(readFile(v.root + "/bin/rolled"), v.root + " " + v.workDir + " rollback\n");
            EXPECT_FALSE(fileExists(v.root + "/data/just-updated"));
        }
    }
}

// The top folder is not created, so cd fails. The package and the absent result show that neither
// the cleanup nor the install branch was reached.
TEST(InstallerScript, AMissingTopFolderEndsTheScriptBeforeAnyStep) {
    TempDir dir;
    ScriptValues v{"2.0", dir.file("work"), dir.file("work/unpacked/vellora-2.0"), "1.0", dir.file("root"),
                   dir.file("work/unpacked"), ""};
    writeFile(dir.file("work/keep.tar.gz"), "package");
    writeFile(dir.file("work/run-update.sh"), installerScript(v));
    const auto run = runProcess({"/bin/sh", dir.file("work/run-update.sh")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(fileExists(dir.file("work/keep.tar.gz")));
    EXPECT_FALSE(fileExists(dir.file("work/result")));
}

}  // namespace
}  // namespace vesk::update
