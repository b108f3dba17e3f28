// The real vesk-shell, offscreen inside the sandbox, with every power path
// at fixtures: power.log records its start, and the "power" object answers
// our interface's power page.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <map>
#include <string>

#include "shell/services/testing/power_paths.h"
#include "testing/pen_fifo.h"
#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// A variable at namespace scope, so requireSandbox runs during static initialisation, before a
// test can start the shell.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;

// Lays out a charging battery at 57 and a backlight at its maximum, then adds pageArgs, the JSON
// text for the page, to the variables that point the shell at these files.
std::map<std::string, std::string> shellEnvironment(const TempDir &dir, const std::string &pageArgs)
{
    // This file is only there to bring the data folder into being: the log does not create its
    // folder, and its lines would be lost.
    writeFile(dir.file("root/data/.keep"), "");
    writeFile(dir.file("power_supply/max77818_battery/type"), "Battery\n");
    writeFile(dir.file("power_supply/max77818_battery/capacity"), "57\n");
    writeFile(dir.file("power_supply/max77818_battery/status"), "Charging\n");
    writeFile(dir.file("backlight/panel/max_brightness"), "2047\n");
    writeFile(dir.file("backlight/panel/brightness"), "2047\n");
    auto environment = powerEnvironment(dir);
    environment["VESK_PAGE_ARGS"] = pageArgs;
    return environment;
}

TEST(PowerShell, StartIsLoggedAndThePowerPageIsAnswered)
{
    const struct {
        const char *what;
        bool button;
        const char *buttonLine;
    } cases[] = {{"with a button", true, "power button found"}, {"without a button", false, "power button: not found"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Declared outside the condition so that the FIFO lasts until the shell has finished.
        std::unique_ptr<PenFifo> button;
        if (c.button)
            button = std::make_unique<PenFifo>(dir.file("power-button"));
        // The page sets a light level and a negative sleep time, which has to come back as 0.
        const auto result = runShell(sourcePath("qml/Main.qml"),
                                     shellEnvironment(dir, R"({"action":"power","quit":true,"light":40,"sleepMinutes":-3})"));
        ASSERT_EQ(result.exitCode, 0) << result.err;

        const std::string log = readFile(dir.file("root/data/power.log"));
        // The pattern is tied to the start of the log but not to its end: the two start lines must
        // come first, and later lines do not matter. The button's line is escaped because it is
        // inserted into a pattern.
        const QRegularExpression line(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  57% charging  %1\n)"
                                                     R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  57% charging  Vellora started\n)")
                                          .arg(QRegularExpression::escape(QString::fromLatin1(c.buttonLine))));
        EXPECT_TRUE(line.match(QString::fromStdString(log)).hasMatch()) << log;
        // On stderr the same message has the [vesk] prefix in place of the date and battery
        // columns.
        EXPECT_NE(result.err.find(std::string("[vesk] ") + c.buttonLine + "\n"), std::string::npos) << result.err;

        EXPECT_NE(result.err.find("power lightChanged 40"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("power sleepMinutesChanged 0"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(std::string("power light 40 lightAvailable true sleepMinutes 0 powerKey ")
                                  + (c.button ? "true" : "false") + " wokeForAlarm false"),
                  std::string::npos)
            << result.err;
        // Level 40 gives 39 * 0.95 / 99 + 0.05 = 0.4242 of 2047, which is 868.4 and is rounded to
        // 868.
        EXPECT_EQ(readFile(dir.file("backlight/panel/brightness")), "868");
        // Starting and quitting must not set a wake-up alarm.
        EXPECT_FALSE(fileExists(dir.file("wakealarm")));
    }
}

}  // namespace
