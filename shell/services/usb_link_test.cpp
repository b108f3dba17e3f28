// The USB link test and the gadget re-plug over fixture trees, and the
// re-plug through the power service's seam.
#include <gtest/gtest.h>

#include <QString>

#include <unistd.h>

#include "shell/services/power.h"
#include "shell/services/testing/power_fixture.h"
#include "shell/services/usb_link.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;

QString q(const std::string &path) { return QString::fromStdString(path); }

TEST(UsbLinked, AConfiguredControllerOrAUsbLinkWithCarrier)
{
    // One file of a case's tree, with its path relative to the temporary folder.
    struct Entry {
        const char *path;
        const char *content;
    };
    // The state must match "configured" exactly once trimmed, while the network link's name is
    // matched without regard to case and only at its start: "USB1" counts, "eusb0" does not.
    const struct {
        const char *what;
        std::vector<Entry> entries;
        bool linked;
    } cases[] = {
        {"nothing there", {}, false},
        {"configured with a newline", {{"udc/ci_hdrc.0/state", "configured\n"}}, true},
        {"capitalised", {{"udc/ci_hdrc.0/state", "Configured\n"}}, false},
        {"not attached", {{"udc/ci_hdrc.0/state", "not attached\n"}}, false},
        {"second controller", {{"udc/a/state", "suspended"}, {"udc/b/state", "configured"}}, true},
        {"usb0 with carrier", {{"udc/ci_hdrc.0/state", "not attached"}, {"net/usb0/carrier", "1\n"}}, true},
        {"usb0 without carrier", {{"net/usb0/carrier", "0\n"}}, false},
        {"name in capitals", {{"net/USB1/carrier", "1\n"}}, true},
        {"not a usb link", {{"net/wlan0/carrier", "1\n"}, {"net/eusb0/carrier", "1\n"}}, false},
        {"unreadable carrier", {{"net/usb0/other", "1\n"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The two .keep files make both folders exist, so the first case is about empty folders
        // and not missing ones. As plain files they are neither controllers nor links.
        writeFile(dir.file("udc/.keep"), "");
        writeFile(dir.file("net/.keep"), "");
        for (const Entry &e : c.entries)
            writeFile(dir.file(e.path), e.content);
        EXPECT_EQ(usbLinked(q(dir.file("udc")), q(dir.file("net"))), c.linked);
    }
}

TEST(UsbLinked, EmptyFoldersAreNotTheWorkingDirectory)
{
    TempDir dir;
    // Either of these two entries would count as a link if this folder were named in the call.
    writeFile(dir.file("ci_hdrc.0/state"), "configured\n");
    writeFile(dir.file("usb0/carrier"), "1\n");
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_FALSE(usbLinked(QString(), QString()));
    // The working directory belongs to the whole process, so later tests must not be left inside
    // this test's folder.
    ASSERT_EQ(chdir("/"), 0);
}

struct Gadget {
    const char *name;
    const char *udc;  // nullptr: no UDC file
    const char *controllerState;  // nullptr: no state file
};

// Records what the hooks are told instead of waiting. The hooks hold a pointer to this object, so
// it has to stay in place and outlive the GadgetReplug made from it.
struct Replugs {
    std::vector<std::string> reported;
    int pausedMs = 0;
    GadgetReplug hooks()
    {
        // Pauses are added up, so a second re-plug in one check would show as 1000 rather than
        // 500.
        return {[this](const QString &state) { reported.push_back(state.toStdString()); },
                [this](int ms) { pausedMs += ms; }};
    }
};

TEST(CheckUsb, ReplugsStuckGadgetsOrAllWhenForced)
{
    // The reported text is null exactly where no re-plug is expected. Force turns the result
    // around for "configured" and for an empty state, the latter then being reported as "?".
    const struct {
        const char *what;
        const char *state;
        bool force;
        bool replugged;
        const char *reported;
    } cases[] = {
        {"not attached", "not attached", false, false, nullptr},
        {"configured", "configured\n", false, false, nullptr},
        {"suspended", "suspended", false, true, "suspended"},
        {"default", "default\n", false, true, "default"},
        {"empty state", "", false, false, nullptr},
        {"no state file", nullptr, false, false, nullptr},
        {"forced, empty state", "", true, true, "?"},
        {"forced, configured", "configured", true, true, "configured"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.file("gadget/g1/UDC"), "ci_hdrc.0\n");
        // A null state leaves the file out altogether, which must act like a file that is there
        // but empty.
        if (c.state)
            writeFile(dir.file("udc/ci_hdrc.0/state"), c.state);
        Replugs replugs;
        EXPECT_EQ(checkUsbGadgets(q(dir.file("gadget")), q(dir.file("udc")), c.force, replugs.hooks()), c.replugged);
        // The branch also keeps the null text of the other cases from being made into a
        // std::string, which is undefined.
        if (c.replugged) {
            EXPECT_EQ(replugs.reported, std::vector<std::string>{c.reported});
            EXPECT_EQ(replugs.pausedMs, 500);
            // The old name has to be back at the end. That the file was cleared in between cannot
            // be seen here; the next test looks at that.
            EXPECT_EQ(readFile(dir.file("gadget/g1/UDC")), "ci_hdrc.0\n");
        } else {
            EXPECT_TRUE(replugs.reported.empty());
            EXPECT_EQ(replugs.pausedMs, 0);
        }
    }
}

TEST(CheckUsb, UnbindsBeforeBindingAgain)
{
    TempDir dir;
    writeFile(dir.file("gadget/g1/UDC"), "ci_hdrc.0\n");
    writeFile(dir.file("udc/ci_hdrc.0/state"), "suspended\n");
    std::string duringPause;
    // The pause is the one moment at which the unbound file can be observed, so the hook reads it
    // there; after the call it holds the controller's name again.
    GadgetReplug replug{[](const QString &) {}, [&](int) { duringPause = readFile(dir.file("gadget/g1/UDC")); }};
    EXPECT_TRUE(checkUsbGadgets(q(dir.file("gadget")), q(dir.file("udc")), false, replug));
    EXPECT_EQ(duringPause, "\n");
}

TEST(CheckUsb, OnlyBoundGadgetsCount)
{
    TempDir dir;
    // A lone newline trims to nothing, which means that the gadget is bound to no controller.
    writeFile(dir.file("gadget/unbound/UDC"), "\n");
    writeFile(dir.file("gadget/nofile/other"), "");
    writeFile(dir.file("gadget/bound/UDC"), "musb\n");
    writeFile(dir.file("udc/musb/state"), "powered\n");
    Replugs replugs;
    EXPECT_TRUE(checkUsbGadgets(q(dir.file("gadget")), q(dir.file("udc")), true, replugs.hooks()));
    // Even by force only the bound gadget is reported.
    EXPECT_EQ(replugs.reported, std::vector<std::string>{"powered"});
    EXPECT_EQ(readFile(dir.file("gadget/unbound/UDC")), "\n");
    // A gadget without the file is skipped before anything is written, so the check must not
    // create one.
    EXPECT_FALSE(fileExists(dir.file("gadget/nofile/UDC")));
    Replugs none;
    // Force does not turn a missing gadget folder into a re-plug.
    EXPECT_FALSE(checkUsbGadgets(q(dir.file("missing")), q(dir.file("udc")), true, none.hooks()));
}

TEST(CheckUsb, ThePowerServiceLogsTheReplugAndPauses)
{
    PowerFixture fixture;
    writeFile(fixture.file("usb_gadget/g1/UDC"), "ci_hdrc.0\n");
    // The link test's folder says nothing about re-plugs.
    writeFile(fixture.file("udc/ci_hdrc.0/state"), "suspended\n");
    // Only the folder of the link test is moved away; the stuck state is still found in the
    // fixture's own udc folder.
    const auto power = fixture.make([&](PowerPlatform &platform) { platform.udcDir = fixture.path("elsewhere"); });
    // Taken after the service is built, so that only the pauses of the check itself are counted.
    const qint64 sleptBefore = fixture.clock().slept();
    EXPECT_TRUE(power->checkUsb(false));
    // The pause moves the manual clock, so the test sees the full 500 ms without waiting for them.
    EXPECT_EQ(fixture.clock().slept() - sleptBefore, 500);
    const std::string log = readFile(fixture.powerLog());
    EXPECT_NE(log.find("  USB link to the computer looks stuck (suspended): reconnecting it\n"), std::string::npos) << log;
    EXPECT_FALSE(power->checkUsb(false) && readFile(fixture.file("udc/ci_hdrc.0/state")) == "configured\n");
}

}  // namespace
