// The real vesk-shell with our interface's Wi-Fi and region pages, inside
// the sandbox: the Wi-Fi page joins through the fake nmcli and the region
// page finds the place through a configured command, as a person would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/sandbox_guard.h"
#include "testing/shell_run.h"
#include "testing/test_support.h"

namespace {

// Matters here because the tests create /run/vesk and replace the settings below VESK_ROOT.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using namespace std::chrono_literals;
using namespace vesk::testing;

// VESK_ROOT must be set, as a std::string can't be built from a null pointer. Directories that
// already exist are fine.
std::string dataDir()
{
    const std::string dir = std::string(std::getenv("VESK_ROOT")) + "/data";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories("/run/vesk");
    return dir;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(SettingsPagesShell, WifiPageJoins)
{
    // In the second row nmcli fails with its own long error, and the page must report the short
    // "Wrong password" instead.
    const struct {
        const char *name;
        const char *status;
        const char *error;
        std::string joined;
    } cases[] = {
        {"joined", "0", "", R"(wifi joined "My Home" true "")"},
        {"wrong password", "4", "Error: Secrets were required, but not provided.",
         R"(wifi joined "My Home" false "Wrong password")"},
    };
    for (const auto &c : cases) {
        // A new directory for each row keeps the canned answers and the call log of one row out of
        // the next.
        TempDir fake;
        writeFile(fake.file("general.out"), "enabled\n");
        writeFile(fake.file("connection-show.out"), "My Home:802-11-wireless\n");
        // The star marks the network in use. The empty last field means that Cafe has no security.
        writeFile(fake.file("device-wifi-list.out"), "*:My Home:80:WPA2\n :Cafe:40:\n");
        writeFile(fake.file("device-wifi-connect.status"), c.status);
        writeFile(fake.file("device-wifi-connect.err"), c.error);
        dataDir();
        const auto result = runShell(sourcePath("qml/Main.qml"),
                                     {{"VESK_NMCLI", sourcePath("testing/fakebin/nmcli")},
                                      {"FAKE_NMCLI_DIR", fake.path()},
                                      {"FAKE_NMCLI_LOG", fake.file("calls.log")},
                                      {"VESK_PAGE_ARGS", R"({"action":"wifi","join":"My Home","password":"two words","quit":true})"}},
                                     {}, 120s);
        ASSERT_EQ(result.exitCode, 0) << c.name << "\n" << result.err;
        EXPECT_TRUE(contains(result.err, c.joined)) << c.name << "\n" << result.err;
        // The log has one argument to a line, so "two words" on a single line shows that the
        // password reached nmcli as one argument, not split at the blank.
        EXPECT_TRUE(contains(readFile(fake.file("calls.log")),
                             "$ nmcli\ndevice\nwifi\nconnect\nMy Home\npassword\ntwo words\n"))
            << c.name;
    }
}

TEST(SettingsPagesShell, WifiPageListsTheNetworks)
{
    TempDir fake;
    // Cafe comes first in this list, but the page is expected to show My Home first, so it can't
    // be just passing on nmcli's order.
    writeFile(fake.file("device-wifi-list.out"), " :Cafe:40:\n*:My Home:80:WPA2\n");
    // The join answers late, so the page has its list by then.
    writeFile(fake.file("device-wifi-connect.delay"), "1");
    dataDir();
    const auto result = runShell(sourcePath("qml/Main.qml"),
                                 {{"VESK_NMCLI", sourcePath("testing/fakebin/nmcli")},
                                  {"FAKE_NMCLI_DIR", fake.path()},
                                  {"VESK_PAGE_ARGS", R"({"action":"wifi","join":"Cafe","quit":true})"}},
                                 {}, 120s);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.err, R"(connected="My Home" networks=["My Home","Cafe"])")) << result.err;
    // Cafe is open and the page arguments carry no password, so this also covers joining without
    // one.
    EXPECT_TRUE(contains(result.err, R"(wifi joined "Cafe" true "")")) << result.err;
}

TEST(SettingsPagesShell, RegionPageFindsThePlace)
{
    const std::string data = dataDir();
    // Another test in the same sandbox may have left settings behind. The new file holds only a
    // key that the region doesn't own, to see whether it survives.
    std::filesystem::remove(data + "/settings.ini");
    writeFile(data + "/settings.ini", "sleepMinutes=7\n");
    // The page first sets Buenos Aires by hand and then looks the place up, so the output must
    // show both states in turn.
    const auto result = runShell(
        sourcePath("qml/Main.qml"),
        {{"VESK_GEO_CMD",
          R"(printf '{"status":"success","city":"Lisbon","country":"Portugal","timezone":"Europe/Lisbon","lat":38.7,"lon":-9.1}')"},
         {"VESK_PAGE_ARGS", R"({"action":"region","zone":"America/Argentina/Buenos_Aires","detect":true,"quit":true})"}},
        {}, 120s);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.err, R"(region zones Europe )")) << result.err;
    // The middle literal is U+2212 in UTF-8; it stands apart because raw strings don't process
    // escapes. The split also keeps the 3 from being read as a further hex digit of \x92.
    EXPECT_TRUE(contains(result.err, R"(zone=America/Argentina/Buenos_Aires offset=UTC)" "\xe2\x88\x92" R"(3 city="Buenos Aires")"))
        << result.err;
    EXPECT_TRUE(contains(result.err, R"(region detected true "Lisbon, Portugal")")) << result.err;
    const std::string settings = readFile(data + "/settings.ini");
    // The place found last wins: Lisbon's zone has replaced the Buenos Aires one chosen before it.
    EXPECT_TRUE(contains(settings, "timeZone=Europe/Lisbon")) << settings;
    EXPECT_TRUE(contains(settings, "sleepMinutes=7")) << settings;
}

}  // namespace
