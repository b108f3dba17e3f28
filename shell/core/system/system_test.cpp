// The System object against fixture trees standing in for the kernel's
// status files, the boot-slot files and the supervisor's request folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/core/system/system.h"
#include "shell/core/system/testing/system_fixture.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;



// A device made of folders under one temporary directory; the ends of the
// event loop the object asks for are recorded instead of happening.
struct FixtureDevice {
    TempDir dir;
    // Exit codes in the order they were asked for; an empty list means that the shell would have
    // kept running.
    std::vector<int> exits;

    std::string path(const std::string &relative) const { return dir.file(relative); }

    // The exit recorder captures this, so the device must stay in place and outlive any System
    // built from the result. The tests declare the device first, which makes it the last to be
    // destroyed.
    SystemPlatform platform()
    {
        SystemPlatform platform = fixturePlatform(QString::fromStdString(dir.path()));
        platform.runDir = QString::fromStdString(path("run/vesk"));
        // A fixed clock keeps results independent of the time of the run.
        platform.now = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8)); };
        platform.endEventLoop = [this](int code) { exits.push_back(code); };
        return platform;
    }

    // Capacity is written exactly as given, without an added line break, so that a case can choose
    // the white space around the number. Type and status get the line break here.
    void supply(const std::string &name, const std::string &type, const std::string &capacity,
                const std::string &status)
    {
        writeFile(path("power_supply/" + name + "/type"), type + "\n");
        writeFile(path("power_supply/" + name + "/capacity"), capacity);
        writeFile(path("power_supply/" + name + "/status"), status + "\n");
    }
};

// The data directory of the process's installation root, which the CTest
// environment places under the test's scratch folder.
std::string dataDir()
{
    return dataDirOf(fixtureRoot()).toStdString();
}

// Some tests delete and rewrite files of the installation root, so they call this first. A failed
// ASSERT only returns from this function; callers need ASSERT_NO_FATAL_FAILURE around the call to
// stop as well.
void requireScratchRoot()
{
    const QString scratch = qEnvironmentVariable("VESK_TEST_SCRATCH");
    ASSERT_FALSE(scratch.isEmpty()) << "run through ctest, which gives the test a private installation root";
    ASSERT_TRUE(fixtureRoot().startsWith(scratch)) << fixtureRoot().toStdString();
}

// A battery of -1 stands for no usable reading, and charging is then false even if a skipped
// supply says "Charging". Names, types and capacities are varied one at a time to show which
// supplies count.
TEST(SystemStatus, BatteryFromPowerSupplies)
{
    struct Case {
        const char *name;
        std::function<void(FixtureDevice &)> build;
        int battery;
        bool charging;
    } cases[] = {
        {"no folder", [](FixtureDevice &) {}, -1, false},
        {"no battery", [](FixtureDevice &d) { d.supply("ac", "Mains", "100", "Charging"); }, -1, false},
        {"capacity without a number is skipped",
         [](FixtureDevice &d) {
             // "full" is no number, so this supply is passed over although its name sorts first.
             // The next one gives 42 once the white space is trimmed, and its status decides
             // charging.
             d.supply("a_bad", "Battery", "full", "Charging");
             d.supply("b_good", "Battery", " 42\n", "Discharging");
         },
         42, false},
        {"pen battery never counts", [](FixtureDevice &d) { d.supply("rm_pen_marker_1", "Battery", "90", "Full"); }, -1,
         false},
        {"full counts as charging", [](FixtureDevice &d) { d.supply("bat", "Battery", "100", "Full"); }, 100, true},
        {"other status is not charging", [](FixtureDevice &d) { d.supply("bat", "Battery", "7", "Not charging"); }, 7,
         false},
        {"capacity is not clamped", [](FixtureDevice &d) { d.supply("bat", "Battery", "120", "Charging"); }, 120, true},
        {"main gauge wins over other batteries",
         [](FixtureDevice &d) {
             // The gauge sits between the other two by name, so taking either the first or the
             // last battery found would give 10 or 20 instead of 80.
             d.supply("aaa", "Battery", "10", "Discharging");
             d.supply("max77818_battery", "Battery", "80", "Charging");
             d.supply("zzz", "Battery", "20", "Discharging");
         },
         80, true},
        {"type is compared exactly", [](FixtureDevice &d) { d.supply("bat", "battery", "50", "Charging"); }, -1, false},
        {"a folder whose name starts with a dot is listed too",
         [](FixtureDevice &d) { d.supply(".gauge", "Battery", "33", "Charging"); }, 33, true},
    };
    for (const auto &c : cases) {
        FixtureDevice device;
        c.build(device);
        // No refreshStatus() call follows: the values have to be right as soon as the object
        // exists.
        System system(device.platform());
        EXPECT_EQ(system.battery(), c.battery) << c.name;
        EXPECT_EQ(system.charging(), c.charging) << c.name;
    }
}

// Supply folders can be symbolic links to the real device folders, so a scan that lists plain
// directories only would miss the battery and report -1.
TEST(SystemStatus, BatteryReachedThroughLinks)
{
    FixtureDevice device;
    // The leading ".." places the real folder beside power_supply, out of reach of a scan that
    // does not follow the link.
    device.supply("../devices/gauge", "Battery", "64", "Charging");
    std::filesystem::create_directories(device.path("power_supply"));
    // The relative target is resolved from the folder that holds the link, so it leads from
    // power_supply to devices/gauge.
    std::filesystem::create_directory_symlink("../devices/gauge", device.path("power_supply/gauge"));
    System system(device.platform());
    EXPECT_EQ(system.battery(), 64);
    EXPECT_TRUE(system.charging());
}

// Wi-Fi wins over USB when both are up, and any interface of a kind will do: wlan1 counts while
// wlan0 is down. The state must be "up" in lower case, apart from white space, and eth0 gives no
// network at all.
TEST(SystemStatus, NetworkFromInterfaces)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> interfaces;  // name, operstate
        const char *network;
    } cases[] = {
        {{}, "offline"},
        {{{"wlan0", "up"}}, "Wi-Fi"},
        {{{"wlan0", "down"}, {"wlan1", "up\n"}}, "Wi-Fi"},
        {{{"wlan0", "down"}, {"usb1", "up"}}, "USB"},
        {{{"usb0", "up"}, {"wlan0", "up"}}, "Wi-Fi"},
        {{{"eth0", "up"}, {"usb0", "dormant"}}, "offline"},
        {{{"wlan0", "UP"}}, "offline"},
    };
    for (const auto &c : cases) {
        FixtureDevice device;
        // The case without interfaces thus tests an empty folder rather than a missing one.
        std::filesystem::create_directories(device.path("net"));
        for (const auto &[name, state] : c.interfaces)
            writeFile(device.path("net/" + name + "/operstate"), state);
        System system(device.platform());
        EXPECT_EQ(system.network().toStdString(), c.network) << (c.interfaces.empty() ? "" : c.interfaces[0].first);
    }
}

// statusChanged must fire once for a refresh that finds a difference and not at all for one that
// doesn't, so that repeated refreshing causes no needless updates.
TEST(SystemStatus, SignalsOnlyOnChange)
{
    FixtureDevice device;
    device.supply("bat", "Battery", "50", "Discharging");
    System system(device.platform());
    int changes = 0;
    QObject::connect(&system, &System::statusChanged, [&changes] { ++changes; });

    // Nothing changed since construction, so the first refresh must not signal merely because it
    // is the first.
    system.refreshStatus();
    EXPECT_EQ(changes, 0);

    writeFile(device.path("power_supply/bat/capacity"), "49");
    system.refreshStatus();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(system.battery(), 49);

    // The battery stays at 49 here, so the second signal comes from the network alone, going from
    // offline to USB.
    writeFile(device.path("net/usb0/operstate"), "up");
    system.refreshStatus();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(system.network(), QStringLiteral("USB"));
}

// The command line is asked first and root_part only fills in. With root_a on the command line and
// "b" in the file the slot is A; /dev/sda1 names no slot, so there the file decides. A later root=
// can still name the slot when an earlier one doesn't, the key is case-sensitive, and "?" means
// that neither source gave an answer.
TEST(SystemBoot, SlotFromCommandLineAndRootPart)
{
    struct Case {
        const char *cmdline;  // null: no file
        const char *rootPart;  // null: no file
        const char *slot;
    } cases[] = {
        {"console=ttymxc0 root=/dev/mmcblk0p3 rootwait", nullptr, "B"},
        {"root=PARTLABEL=root_a", "b", "A"},
        {"  root=/dev/mmcblk0p2   quiet\n", nullptr, "A"},
        {"root=/dev/sda1 root=PARTLABEL=root_b", "a", "B"},
        {"root=/dev/sda1", "b\n", "B"},
        {"ROOT=/dev/mmcblk0p2", nullptr, "?"},
        {"", "", "?"},
        {nullptr, nullptr, "?"},
        {nullptr, "a", "A"},
    };
    for (const auto &c : cases) {
        FixtureDevice device;
        // A null leaves the file out altogether, which is a different case from an empty file.
        if (c.cmdline)
            writeFile(device.path("cmdline"), c.cmdline);
        if (c.rootPart)
            writeFile(device.path("lpgpr/root_part"), c.rootPart);
        System system(device.platform());
        EXPECT_EQ(system.slot().toStdString(), c.slot) << (c.cmdline ? c.cmdline : "(none)");
    }
}

// One object is asked again after each change to the file, so the version must be read anew on
// every call. A missing file and one with only white space both count as "dev".
TEST(SystemBoot, VersionOfTheInstallation)
{
    ASSERT_NO_FATAL_FAILURE(requireScratchRoot());
    const std::string versionFile = fixtureRoot().toStdString() + "/VERSION";
    FixtureDevice device;
    System system(device.platform());

    std::filesystem::remove(versionFile);
    EXPECT_EQ(system.version(), QStringLiteral("dev"));
    writeFile(versionFile, "  \n");
    EXPECT_EQ(system.version(), QStringLiteral("dev"));
    writeFile(versionFile, "2.3.1\n");
    EXPECT_EQ(system.version(), QStringLiteral("2.3.1"));
    // The root is shared with other tests, so the file must not stay behind.
    std::filesystem::remove(versionFile);
}

// Unset and empty are separate cases: the first gives the default root, the second an empty root
// whose data directory is "/data".
TEST(SystemBoot, RootFromTheEnvironment)
{
    const struct {
        const char *root;  // null: unset
        const char *expected;
    } cases[] = {{nullptr, "/opt/vesk"}, {"", ""}, {"/home/root/vesk", "/home/root/vesk"}};
    for (const auto &c : cases) {
        QProcessEnvironment environment;
        if (c.root)
            environment.insert(QStringLiteral("VESK_ROOT"), QString::fromLatin1(c.root));
        // The environment is built by hand, so the variables of the test process play no part.
        const SystemPlatform platform = SystemPlatform::live(environment);
        EXPECT_EQ(platform.rootDir, QString::fromLatin1(c.expected)) << (c.root ? c.root : "(unset)");
        EXPECT_EQ(dataDirOf(platform.rootDir), QString::fromLatin1(c.expected) + "/data");
    }
}

// Here, unlike with VESK_ROOT, an empty value gives the same default as an unset one.
TEST(SystemBoot, BootCounterFolderFromTheEnvironment)
{
    const struct {
        const char *value;  // VESK_LPGPR_DIR, or null for unset
        QString folder;
    } cases[] = {
        {nullptr, QStringLiteral("/sys/devices/platform/lpgpr")},
        {"", QStringLiteral("/sys/devices/platform/lpgpr")},
        {"/srv/fixture/lpgpr", QStringLiteral("/srv/fixture/lpgpr")},
    };
    for (const auto &c : cases) {
        ScopedEnv folder("VESK_LPGPR_DIR", c.value);
        // systemEnvironment() copies the variables at the moment of the call, so it has to come
        // after the override is in place.
        EXPECT_EQ(SystemPlatform::live(QProcessEnvironment::systemEnvironment()).lpgprDir, c.folder) << (c.value ? c.value : "unset");
    }
}

// Uses the live paths, with only the counter folder redirected, to show that the override reaches
// the file that keep() writes. keep() also removes the trial marker of the data directory, hence
// the check for a scratch root.
TEST(SystemBoot, TheLiveObjectMarksTheCounterOfTheOverride)
{
    ASSERT_NO_FATAL_FAILURE(requireScratchRoot());
    TempDir device;
    const QString folder = QString::fromStdString(device.file("lpgpr"));
    // Gives a slot on machines whose own kernel command line names none.
    writeFile(device.file("lpgpr/root_part"), "b\n");
    ScopedEnv override("VESK_LPGPR_DIR", folder.toStdString());
    // In app mode keep() would leave the counter alone.
    ScopedEnv mode("VESK_MODE", nullptr);
    // Nothing is written unless the override holds.
    ASSERT_EQ(SystemPlatform::live(QProcessEnvironment::systemEnvironment()).lpgprDir, folder);
    System system(SystemPlatform::live(QProcessEnvironment::systemEnvironment()));
    // The live object reads the real /proc/cmdline, which may name either slot, so the expected
    // file name follows slot() instead of being fixed.
    const std::string slot = system.slot().toLower().toStdString();
    ASSERT_TRUE(slot == "a" || slot == "b") << slot;
    system.keep();
    EXPECT_EQ(readFile(device.file("lpgpr/root" + slot + "_errcnt")), "0\n");
}

// Covers the two ways to confirm a boot. markUiUp() needs markGood and no trial, while keep()
// needs neither; both need a known slot and do nothing to the counters in app mode. For example,
// mmcblk0p3 is slot B, so marking good writes rootb_errcnt and leaves roota_errcnt absent.
TEST(SystemBoot, UiUpAndConfirmation)
{
    ASSERT_NO_FATAL_FAILURE(requireScratchRoot());
    struct Case {
        const char *name;
        bool callKeep;  // else markUiUp
        const char *markGood;
        const char *mode;
        bool onTrial;
        const char *cmdline;
        const char *counter;  // counter file expected to hold "0\n", or null for none written
    } cases[] = {
        {"ui up without the variable", false, nullptr, nullptr, false, "root=/dev/mmcblk0p2", nullptr},
        {"ui up with a value other than 1", false, "true", nullptr, false, "root=/dev/mmcblk0p2", nullptr},
        {"ui up marks good", false, "1", nullptr, false, "root=/dev/mmcblk0p3", "lpgpr/rootb_errcnt"},
        {"ui up waits on trial", false, "1", nullptr, true, "root=/dev/mmcblk0p2", nullptr},
        {"ui up in app mode", false, "1", "app", false, "root=/dev/mmcblk0p2", nullptr},
        {"keep marks good", true, nullptr, nullptr, true, "root=PARTLABEL=root_a", "lpgpr/roota_errcnt"},
        {"keep with unknown slot", true, nullptr, nullptr, true, "", nullptr},
        {"keep in app mode", true, nullptr, "app", true, "root=/dev/mmcblk0p2", nullptr},
    };
    const std::string marker = dataDir() + "/trial";
    for (const auto &c : cases) {
        FixtureDevice device;
        writeFile(device.path("cmdline"), c.cmdline);
        // The folder exists in every case, so a missing counter means that no write was tried and
        // not that it failed.
        std::filesystem::create_directories(device.path("lpgpr"));
        // The marker lies in the shared data directory and not in the fixture device, so each case
        // has to start by clearing it.
        std::filesystem::remove(marker);
        if (c.onTrial)
            writeFile(marker, "");
        // As the start-up reads VESK_MARK_GOOD and VESK_MODE.
        SystemPlatform platform = device.platform();
        // The null test comes first because building a std::string from null is undefined.
        platform.markGood = c.markGood && std::string(c.markGood) == "1";
        platform.appMode = c.mode && std::string(c.mode) == "app";
        System system(platform);
        int trialSignals = 0;
        QObject::connect(&system, &System::trialChanged, [&trialSignals] { ++trialSignals; });

        // In app mode trial() is false even though the marker file exists.
        EXPECT_EQ(system.trial(), c.onTrial && !c.mode) << c.name;
        if (c.callKeep) {
            system.keep();
            // One signal is expected in all the keep cases, including those where no counter is
            // reset.
            EXPECT_EQ(trialSignals, 1) << c.name;
            EXPECT_FALSE(fileExists(marker)) << c.name;
            EXPECT_FALSE(system.trial()) << c.name;
        } else {
            system.markUiUp();
            // Expected in every row that calls markUiUp(), whether or not the boot gets confirmed.
            EXPECT_EQ(readFile(device.path("run/vesk/ui-up")), "1\n") << c.name;
            EXPECT_EQ(fileExists(marker), c.onTrial) << c.name;
        }
        // Both slots are checked, so resetting the wrong counter, or both, fails the case.
        for (const char *counter : {"lpgpr/roota_errcnt", "lpgpr/rootb_errcnt"}) {
            const bool expected = c.counter && std::string(c.counter) == counter;
            EXPECT_EQ(fileExists(device.path(counter)), expected) << c.name << " " << counter;
            if (expected) {
                EXPECT_EQ(readFile(device.path(counter)), "0\n") << c.name;
            }
        }
        std::filesystem::remove(marker);
    }
}

// Accepted ids are stored as UTF-8 with one line break added, so the accented letter takes the two
// bytes c3 a9. An empty id is not refused: it gives a file with just the line break and still ends
// the loop.
TEST(SystemRequests, LaunchWritesTheIdOrRefusesIt)
{
    struct Case {
        QString id;
        const char *written;  // content of next, or null when the request is refused
    } cases[] = {
        {QStringLiteral("x"), "x\n"},
        {QStringLiteral("news leaf"), "news leaf\n"},
        {QStringLiteral("caf\u00e9"), "caf\xc3\xa9\n"},
        {QString(), "\n"},
        {QStringLiteral("x\nrm"), nullptr},
        {QStringLiteral("x\r"), nullptr},
        {QStringLiteral("x") + QChar(u'\0') + QStringLiteral("y"), nullptr},
    };
    for (const auto &c : cases) {
        FixtureDevice device;
        System system(device.platform());
        system.launch(c.id);
        const std::string next = device.path("run/vesk/next");
        if (c.written) {
            EXPECT_EQ(readFile(next), c.written) << c.id.toStdString();
            // Exactly one exit with code 0; a second request to end the loop would fail here too.
            EXPECT_EQ(device.exits, std::vector<int>{0}) << c.id.toStdString();
        } else {
            EXPECT_FALSE(fileExists(next)) << c.id.toStdString();
            EXPECT_TRUE(device.exits.empty()) << c.id.toStdString();
        }
    }
}

// With a plain file named run in the way, run/vesk can't be created and the write fails. Ending
// the loop then would leave the supervisor without the requested id.
TEST(SystemRequests, LaunchThatCannotWriteKeepsRunning)
{
    FixtureDevice device;
    writeFile(device.path("run"), "a file where the folder should be");
    System system(device.platform());
    system.launch(QStringLiteral("x"));
    EXPECT_TRUE(device.exits.empty());
}

// The second half blocks the folder in the same way but expects the exit all the same: this
// request ends the loop whether or not its file could be written, which is where it differs from
// launch().
TEST(SystemRequests, ReturnToStockApplication)
{
    FixtureDevice device;
    System system(device.platform());
    system.restartIntoRemarkable();
    EXPECT_EQ(readFile(device.path("run/vesk/exit")), "1\n");
    EXPECT_EQ(device.exits, std::vector<int>{0});

    FixtureDevice unwritable;
    writeFile(unwritable.path("run"), "");
    System blocked(unwritable.platform());
    blocked.restartIntoRemarkable();
    EXPECT_EQ(unwritable.exits, std::vector<int>{0});
}

// The request sits in a 300 ms timer, so no exit may be recorded straight after the call. It
// arrives only while events are being handled, which the wait has to allow for.
TEST(SystemRequests, RestartEndsWithFourAfterADelay)
{
    FixtureDevice device;
    System system(device.platform());
    system.restartShell();
    EXPECT_TRUE(device.exits.empty());
    ASSERT_TRUE(waitUntil([&] { return !device.exits.empty(); }));
    EXPECT_EQ(device.exits, std::vector<int>{4});
}

TEST(SystemRequests, RebootAndPowerOffUseSystemctl)
{
    // The real systemctl must be out of reach: stop before calling anything
    // unless the fake comes first on PATH.
    const QString fakebin = qEnvironmentVariable("VESK_FAKEBIN");
    ASSERT_FALSE(fakebin.isEmpty());
    ASSERT_EQ(QStandardPaths::findExecutable(QStringLiteral("systemctl")), fakebin + QStringLiteral("/systemctl"));

    struct Case {
        // Member pointers let both calls share one body; each takes no arguments and returns
        // nothing.
        void (System::*call)();
        const char *logged;
    } cases[] = {{&System::reboot, "systemctl reboot\n"}, {&System::powerOff, "systemctl poweroff\n"}};
    for (const auto &c : cases) {
        FixtureDevice device;
        // Set before the call because the started program inherits the environment of that moment.
        // A log in the case's own folder keeps the reboot line out of the power-off check.
        ScopedEnv log("FAKEBIN_LOG", device.path("fakebin.log").c_str());
        System system(device.platform());
        (system.*c.call)();
        // The program is started detached and the call returns without waiting for it, so the log
        // has to be polled until the line appears.
        EXPECT_TRUE(waitUntil([&] { return readFile(device.path("fakebin.log")) == c.logged; }))
            << readFile(device.path("fakebin.log"));
    }
}

}  // namespace
