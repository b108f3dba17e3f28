// The shell's configuration from a given environment: each variable's rule
// and fallback, read in one place.
#include "shell/core/startup/shell_config.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

using Variables = std::initializer_list<std::pair<const char *, const char *>>;

// Starts from an empty environment, so variables of the process running the test cannot change a
// result. The default argument list holds the program name alone, which leaves the interface file
// at its fallback.
ShellConfig configOf(Variables variables, const QStringList &arguments = {QStringLiteral("vesk-shell")})
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : variables)
        environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return shellConfigFrom(environment, arguments);
}

// Width and height fall back separately, and the tablet name follows the resulting width rather
// than the raw variable. An unset width therefore gives 954 and "move".
TEST(ShellConfig, PanelSizeFallsBackPerDimensionAndNamesTheTablet)
{
    // Zero, negative, non-numeric and empty sizes all count as not given, while "1" is a valid
    // height and yields a panel of 954 x 1. The rows for 1199 and 1200 hold both sides of the
    // limit between "move" and "pro"; the last row shows that VESK_TABLET beats a width that would
    // give "pro".
    const struct {
        Variables variables;
        QSize panel;
        QSize windowless;  // what the input maps onto without a window
        const char *tablet;
    } cases[] = {
        {{}, {954, 1696}, {1, 1}, "move"},
        {{{"SWTFB_WIDTH", "1620"}, {"SWTFB_HEIGHT", "2160"}}, {1620, 2160}, {1620, 2160}, "pro"},
        {{{"SWTFB_WIDTH", "0"}, {"SWTFB_HEIGHT", "-5"}}, {954, 1696}, {1, 1}, "move"},
        {{{"SWTFB_WIDTH", "abc"}, {"SWTFB_HEIGHT", "12x"}}, {954, 1696}, {1, 1}, "move"},
        {{{"SWTFB_WIDTH", ""}, {"SWTFB_HEIGHT", "1"}}, {954, 1}, {1, 1}, "move"},
        {{{"SWTFB_WIDTH", "1199"}}, {1199, 1696}, {1199, 1}, "move"},
        {{{"SWTFB_WIDTH", "1200"}}, {1200, 1696}, {1200, 1}, "pro"},
        {{{"SWTFB_WIDTH", "1620"}, {"VESK_TABLET", "custom"}}, {1620, 1696}, {1620, 1}, "custom"},
    };
    for (const auto &c : cases) {
        const ShellConfig config = configOf(c.variables);
        EXPECT_EQ(config.panel, c.panel) << c.tablet;
        // The display settings carry their own copy of the panel size, which must agree with the
        // main one.
        EXPECT_EQ(config.display.panel, c.panel);
        EXPECT_EQ(config.pen.windowlessArea, c.windowless);
        EXPECT_EQ(config.touch.windowlessArea, c.windowless);
        EXPECT_EQ(config.tablet, QString::fromLatin1(c.tablet));
    }
}

// The value is compared whole and untrimmed, so "01" and "1 " with its trailing space leave client
// mode off.
TEST(ShellConfig, ClientModeOnlyForExactlyOneAndItTurnsScreenModesOff)
{
    // Screen modes have two independent reasons to be off, so the columns are separate: client
    // mode turns them off, and so does VESK_SCREENMODE=off without it. "Off" does not count, as
    // case matters.
    const struct {
        Variables variables;
        bool client;
        bool screenModesOff;
    } cases[] = {
        {{{"VESK_CLIENT", "1"}}, true, true},
        {{{"VESK_CLIENT", "true"}}, false, false},
        {{{"VESK_CLIENT", "01"}}, false, false},
        {{{"VESK_CLIENT", ""}}, false, false},
        {{{"VESK_CLIENT", "1 "}}, false, false},
        {{}, false, false},
        {{{"VESK_SCREENMODE", "off"}}, false, true},
        {{{"VESK_SCREENMODE", "Off"}}, false, false},
    };
    for (const auto &c : cases) {
        const ShellConfig config = configOf(c.variables);
        EXPECT_EQ(config.client, c.client);
        EXPECT_EQ(config.epaper.off, c.screenModesOff);
    }
    // Unset gives the built-in library path, whereas a set but empty variable is kept as an empty
    // path.
    EXPECT_EQ(configOf({}).epaper.libraryPath, "/usr/lib/plugins/scenegraph/libqsgepaper.so");
    EXPECT_EQ(configOf({{"VESK_EPAPER_LIB", ""}}).epaper.libraryPath, "");
}

TEST(ShellConfig, FoldersAndProgramsFollowTheRoot)
{
    // With nothing set, every path takes its default.
    const ShellConfig plain = configOf({});
    EXPECT_EQ(plain.rootDir, "/opt/vesk");
    EXPECT_EQ(plain.dataDir, "/opt/vesk/data");
    EXPECT_EQ(plain.runDir, "/run/vesk");
    EXPECT_EQ(plain.interfaceFile, "/opt/vesk/qml/Main.qml");
    EXPECT_EQ(plain.system.powerSupplyDir, "/sys/class/power_supply");

    // Moves the root, overrides one program by its own variable and blanks another, so the checks
    // below can tell the three rules apart.
    const ShellConfig config = configOf({{"VESK_ROOT", "/home/root/vesk"},
                                         {"VESK_MAIL_BIN", "/usr/local/bin/mail"},
                                         {"VESK_EPUB_BIN", ""},
                                         {"VESK_POWER_SUPPLY_DIR", "/tmp/supplies"}},
                                        {QStringLiteral("vesk-shell"), QStringLiteral("/x/Main.qml")});
    EXPECT_EQ(config.rootDir, "/home/root/vesk");
    // The root is held in two places, in the configuration and in its system part, and both must
    // move together.
    EXPECT_EQ(config.system.rootDir, "/home/root/vesk");
    EXPECT_EQ(config.dataDir, "/home/root/vesk/data");
    // The interface file does not follow the root.
    EXPECT_EQ(config.interfaceFile, "/x/Main.qml");
    EXPECT_EQ(config.programs.mail, "/usr/local/bin/mail");
    // The programs without a variable of their own set here follow the new root, unlike mail
    // above.
    EXPECT_EQ(config.programs.ai, "/home/root/vesk/bin/vesk-ai");
    EXPECT_EQ(config.programs.share, "/home/root/vesk/bin/vesk-share");
    EXPECT_EQ(config.programs.print, "/home/root/vesk/bin/vesk-print");
    EXPECT_EQ(config.programs.calendar, "/home/root/vesk/bin/vesk-cal");
    EXPECT_EQ(config.programs.audio, "/home/root/vesk/bin/vesk-audio");
    // Needs a fresh environment, because the one above sets VESK_EPUB_BIN and so hides its
    // default.
    EXPECT_EQ(configOf({{"VESK_ROOT", "/r"}}).system.epubProgram, "/r/bin/vesk-epub");
    // Set, even empty, is taken as it is.
    EXPECT_EQ(config.system.epubProgram, "");
    EXPECT_EQ(config.system.powerSupplyDir, "/tmp/supplies");
    EXPECT_EQ(config.pen.mappingFile, "/home/root/vesk/data/pen.conf");
    EXPECT_EQ(config.touch.mappingFile, "/home/root/vesk/data/touch.conf");
}

TEST(ShellConfig, InputDevicesAreChosenByTheirOwnVariables)
{
    // Only the pen's node is set, so the empty touch node below proves that the two variables do
    // not cross.
    const ShellConfig config = configOf({{"VESK_PEN_DEVICE", "/tmp/pen"}, {"VESK_PEN_RANGE", "900,700"}});
    EXPECT_EQ(config.pen.deviceName, "Elan marker input");
    EXPECT_EQ(config.pen.chosenNode, "/tmp/pen");
    EXPECT_EQ(config.pen.rangeFallback, QSize(900, 700));
    EXPECT_EQ(config.pen.nodeFolder, "/dev/input");
    EXPECT_EQ(config.touch.deviceName, "Elan touch input");
    EXPECT_TRUE(config.touch.chosenNode.isEmpty());
    // The range fallback serves both devices.
    EXPECT_EQ(config.touch.rangeFallback, QSize(900, 700));
    EXPECT_EQ(configOf({{"VESK_TOUCH_DEVICE", "/tmp/touch"}}).touch.chosenNode, "/tmp/touch");

    // Exactly two parts separated by a comma are required, so "900" and "900,700,5" give no
    // fallback. Within two parts nothing is refused: an empty or non-numeric part becomes 0 and a
    // negative one is kept, making "abc,-3" 0 x -3. A leading zero does not mean octal, so "010"
    // is 10.
    const struct {
        const char *range;
        std::optional<QSize> fallback;
    } ranges[] = {{"900", std::nullopt}, {"900,700,5", std::nullopt}, {"", std::nullopt},
                  {",700", QSize(0, 700)}, {"abc,-3", QSize(0, -3)}, {"010,20", QSize(10, 20)}};
    for (const auto &r : ranges)
        EXPECT_EQ(configOf({{"VESK_PEN_RANGE", r.range}}).pen.rangeFallback, r.fallback) << r.range;
    EXPECT_EQ(configOf({}).pen.rangeFallback, std::nullopt);
}

// For these switches presence alone decides; the value is not looked at.
TEST(ShellConfig, DebugSwitchesAreOnWhenSetEvenEmpty)
{
    const ShellConfig off = configOf({});
    EXPECT_FALSE(off.display.traceRequests);
    EXPECT_FALSE(off.perf);
    EXPECT_FALSE(off.display.perf);
    EXPECT_FALSE(off.blink);
    // One variable, VESK_PERF, must reach both perf and display.perf.
    const ShellConfig on = configOf({{"VESK_BRIDGE_DEBUG", ""}, {"VESK_PERF", ""}, {"VESK_BLINK", ""}});
    EXPECT_TRUE(on.display.traceRequests);
    EXPECT_TRUE(on.perf);
    EXPECT_TRUE(on.display.perf);
    EXPECT_TRUE(on.blink);

    // The result is 0 or 1 only: "2" gives 1, and "none", being no number, counts as 0. An empty
    // value acts like an unset one, unlike the switches above.
    const struct {
        const char *value;  // null: unset
        int boost;
    } boosts[] = {{nullptr, 1}, {"0", 0}, {"-3", 0}, {"none", 0}, {"2", 1}, {"", 1}};
    for (const auto &b : boosts) {
        // A null entry needs an empty environment, since passing it on would set the variable to
        // an empty value.
        const ShellConfig config = b.value ? configOf({{"VESK_COLOUR_BOOST", b.value}}) : configOf({});
        EXPECT_EQ(config.display.colourBoost, b.boost) << (b.value ? b.value : "(unset)");
    }
}

TEST(ShellConfig, MillisecondSettingsAreDecimalAboveZeroElseTheirDefault)
{
    // An expected 0 stands for "the default", as the two settings share the cases but have
    // different defaults. "0x10" is rejected because only decimal is read, and "010" is 10.
    const struct {
        const char *raw;
        int expected;
    } cases[] = {{"250", 250}, {"010", 10}, {"0x10", 0}, {"0", 0}, {"-3", 0}, {"", 0}, {"soon", 0}};
    for (const auto &c : cases) {
        // Both variables get the same text, so one table covers the rule for each.
        const ShellConfig config = configOf({{"VESK_SNAPSHOT_MS", c.raw}, {"VESK_BRIDGE_TIMEOUT_MS", c.raw}});
        EXPECT_EQ(config.snapshotDelayMs, c.expected ? c.expected : 1500) << c.raw;
        EXPECT_EQ(config.bridgeConnectTimeoutMs, c.expected ? c.expected : 20000) << c.raw;
    }
    EXPECT_EQ(configOf({}).snapshotDelayMs, 1500);
    EXPECT_EQ(configOf({}).bridgeConnectTimeoutMs, 20000);
}

TEST(ShellConfig, SystemFlagsAndInterfaceValues)
{
    // Only the start page has a non-empty default among these interface values.
    const ShellConfig plain = configOf({});
    EXPECT_FALSE(plain.system.appMode);
    EXPECT_FALSE(plain.system.markGood);
    EXPECT_EQ(plain.startPage, "Home");
    EXPECT_TRUE(plain.onlyApp.isEmpty());
    EXPECT_TRUE(plain.package.isEmpty());
    EXPECT_TRUE(plain.startArgs.isEmpty());
    EXPECT_FALSE(plain.snapshot.has_value());
    EXPECT_TRUE(plain.warmPages.isEmpty());

    // Holds two empty values with a meaning of their own: VESK_PAGE stays empty instead of
    // becoming "Home", and VESK_SNAPSHOT counts as set. VESK_WARM_PAGES loses its outer white
    // space but keeps the space between names.
    const ShellConfig config = configOf({{"VESK_MODE", "app"},
                                         {"VESK_MARK_GOOD", "1"},
                                         {"VESK_PAGE", ""},
                                         {"VESK_ONLY", "news"},
                                         {"VESK_PACKAGE", "reader"},
                                         {"VESK_PAGE_ARGS", R"({"action":"ink"})"},
                                         {"VESK_SNAPSHOT", ""},
                                         {"VESK_WARM_PAGES", "  Home Settings \n"}});
    EXPECT_TRUE(config.system.appMode);
    EXPECT_TRUE(config.system.markGood);
    EXPECT_TRUE(config.startPage.isEmpty());
    EXPECT_EQ(config.onlyApp, "news");
    EXPECT_EQ(config.package, "reader");
    EXPECT_EQ(config.startArgs.value(QStringLiteral("action")).toString(), "ink");
    ASSERT_TRUE(config.snapshot.has_value());
    EXPECT_TRUE(config.snapshot->isEmpty());
    EXPECT_EQ(config.warmPages, "Home Settings");

    // The mode is case-sensitive, so "App" does not switch app mode on.
    EXPECT_FALSE(configOf({{"VESK_MODE", "App"}, {"VESK_MARK_GOOD", "true"}}).system.appMode);
    // The flag needs "1"; "true" is not accepted.
    EXPECT_FALSE(configOf({{"VESK_MARK_GOOD", "true"}}).system.markGood);
}

}  // namespace
