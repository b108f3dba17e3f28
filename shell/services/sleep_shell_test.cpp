// The real vesk-shell put to sleep from our power page, offscreen inside the
// sandbox, in real time: through the fake suspend command that follows a
// plan, and once through the default, "mem" written to /sys/power/state,
// which the sandbox has replaced by an empty tmpfs of its own.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "shell/services/testing/power_paths.h"
#include "testing/pen_fifo.h"
#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace vesk::testing;

const std::string sleepArgs = R"({"action":"power","sleep":true,"quit":true})";

std::map<std::string, std::string> sleepEnvironment(const TempDir &dir)
{
    writeFile(dir.file("root/data/.keep"), "");
    writeFile(dir.file("power_supply/max77818_battery/type"), "Battery\n");
    writeFile(dir.file("power_supply/max77818_battery/capacity"), "57\n");
    writeFile(dir.file("power_supply/max77818_battery/status"), "Discharging\n");
    writeFile(dir.file("backlight/panel/max_brightness"), "2047\n");
    writeFile(dir.file("backlight/panel/brightness"), "1500\n");
    writeFile(dir.file("wakeup/wakeup0/name"), "alarmtimer.0.auto\n");
    writeFile(dir.file("wakeup/wakeup0/wakeup_count"), "0\n");
    writeFile(dir.file("wakeup/wakeup0/event_count"), "0\n");
    writeFile(dir.file("nmcli-answers/radio-wifi.out"), "enabled\n");
    writeFile(dir.file("suspend/.keep"), "");
    std::filesystem::copy_file(sourcePath("testing/fakebin/nmcli"), dir.file("nmcli"));
    auto environment = powerEnvironment(dir);
    environment["VESK_SLEEP_CMD"] = sourcePath("testing/fakebin/fake-suspend");
    environment.insert({
        {"FAKE_NMCLI_DIR", dir.file("nmcli-answers")},
        {"FAKE_NMCLI_LOG", dir.file("nmcli.log")},
        {"FAKE_SUSPEND_DIR", dir.file("suspend")},
        {"FAKE_SUSPEND_BACKLIGHT", dir.file("backlight/panel/brightness")},
        {"VESK_PAGE_ARGS", sleepArgs},
    });
    return environment;
}

// power.log without its time and battery columns.
std::string messages(const TempDir &dir)
{
    const QString log = QString::fromStdString(readFile(dir.file("root/data/power.log")));
    // The battery column: the level, then "charging" or nothing in 9 places.
    static const QRegularExpression columns(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  57% {11})"),
                                            QRegularExpression::MultilineOption);
    return QString(log).remove(columns).toStdString();
}

// The fake nmcli's calls that switch or ask the radio (the Wi-Fi service
// asks its own questions too), each with its arguments joined by blanks.
std::vector<std::string> radioCalls(const TempDir &dir)
{
    std::vector<std::string> calls;
    const QString log = QString::fromStdString(readFile(dir.file("nmcli.log")));
    for (const QString &call : log.split(QStringLiteral("$ nmcli\n"), Qt::SkipEmptyParts)) {
        const QString words = call.trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (words.startsWith(QStringLiteral("radio ")))
            calls.push_back(words.toStdString());
    }
    return calls;
}

qint64 epochNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(SleepShell, ARefusalAWakeWithoutAPersonAndAPressEndTheCycle)
{
    TempDir dir;
    PenFifo button(dir.file("power-button"));
    writeFile(dir.file("suspend/plan"), "1\n0 wakeup0\n0 press\n");
    const qint64 before = epochNow();
    const auto result = runShell(sourcePath("qml/Main.qml"), sleepEnvironment(dir));
    const qint64 after = epochNow();
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const QRegularExpression expected(QStringLiteral(
        "^power button found\n"
        "Vellora started\n"
        "going to sleep\n"
        "turning Wi-Fi off to sleep\n"
        R"(sleep attempt 1 refused \(Resource temporarily unavailable\): [^\n]+\n)"
        R"(woke up \(alarmtimer\.0\.auto \(wakeup0\)\)\n)"
        "not woken by a person: back to sleep\n"
        R"(woke up \(reason unknown; power button or cover\)\n)"
        "awake after 0 min, 1 wake-ups that weren't a person\n"
        "turning Wi-Fi back on\n$"));
    const std::string log = messages(dir);
    EXPECT_TRUE(expected.match(QString::fromStdString(log)).hasMatch()) << log;

    // Dark while suspended, the alarm three hours after arming, and the
    // heartbeat rewritten between attempts (the fake removes it each time).
    const std::string seen = readFile(dir.file("suspend/seen"));
    const QRegularExpression attempts(QStringLiteral(R"(^attempt 1 backlight 0 alarm (\d+) alive yes\n)"
                                                     R"(attempt 2 backlight 0 alarm (\d+) alive yes\n)"
                                                     R"(attempt 3 backlight 0 alarm (\d+) alive yes\n$)"));
    const auto match = attempts.match(QString::fromStdString(seen));
    ASSERT_TRUE(match.hasMatch()) << seen;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const qint64 alarm = match.captured(attempt).toLongLong();
        EXPECT_GE(alarm, before + 10800);
        EXPECT_LE(alarm, after + 10800);
    }
    // Re-armed when it went back to sleep, after the wake window.
    EXPECT_GT(match.captured(3).toLongLong(), match.captured(2).toLongLong());
    EXPECT_EQ(readFile(dir.file("backlight/panel/brightness")), "1500");
    EXPECT_EQ(readFile(dir.file("alive")), "1");
    EXPECT_EQ(radioCalls(dir), (std::vector<std::string>{"radio wifi", "radio wifi off", "radio wifi on"}));
    EXPECT_NE(result.err.find("qml: power resumed\nqml: power light"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("power sleepFailed"), std::string::npos) << result.err;
}

TEST(SleepShell, TwentyRefusalsFailTheCycle)
{
    TempDir dir;
    PenFifo button(dir.file("power-button"));
    std::string plan;
    for (int attempt = 1; attempt <= 20; ++attempt)
        plan += "1\n";
    writeFile(dir.file("suspend/plan"), plan);
    auto env = sleepEnvironment(dir);
    env["VESK_SLEEP_WIFI"] = "on";
    const auto result = runShell(sourcePath("qml/Main.qml"), env, {}, std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string log = messages(dir);
    EXPECT_NE(log.find("sleep attempt 8 refused (Resource temporarily unavailable): "), std::string::npos) << log;
    // The command's refusals switch the radio off only after the 8th.
    const std::size_t eighth = log.find("sleep attempt 8 refused");
    EXPECT_EQ(log.find("turning Wi-Fi off to sleep"), log.find('\n', eighth) + 1) << log;
    EXPECT_NE(log.find("sleep attempt 20 refused"), std::string::npos) << log;
    EXPECT_NE(log.find("couldn't go to sleep\nturning Wi-Fi back on\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("awake after"), std::string::npos) << log;
    EXPECT_NE(result.err.find("qml: power sleepFailed\nqml: power resumed\n"), std::string::npos) << result.err;
}

TEST(SleepShell, WithoutASleepCommandMemIsWrittenToThePowerStateFile)
{
    // Only ever the sandbox's own empty tmpfs, never the machine's.
    struct statfs fs {};
    ASSERT_EQ(::statfs("/sys/power", &fs), 0);
    ASSERT_EQ(fs.f_type, TMPFS_MAGIC);
    ASSERT_TRUE(std::filesystem::is_empty("/sys/power"));
    writeFile("/sys/power/state", "");

    TempDir dir;
    auto env = sleepEnvironment(dir);
    env.erase("VESK_SLEEP_CMD");
    const auto result = runShell(sourcePath("qml/Main.qml"), env, {"VESK_SLEEP_CMD"});
    EXPECT_EQ(readFile("/sys/power/state"), "mem");
    std::filesystem::remove("/sys/power/state");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Without a button, a wake no source explains is taken for a person's.
    EXPECT_EQ(messages(dir), "power button: not found\n"
                             "Vellora started\n"
                             "going to sleep\n"
                             "turning Wi-Fi off to sleep\n"
                             "woke up (reason unknown)\n"
                             "awake after 0 min, 0 wake-ups that weren't a person\n"
                             "turning Wi-Fi back on\n");
    EXPECT_NE(result.err.find("power resumed\n"), std::string::npos) << result.err;
}

}  // namespace
