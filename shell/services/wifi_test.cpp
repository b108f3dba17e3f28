// The Wi-Fi service against the fake nmcli of testing/fakebin: the exact
// command lines, what each answer stores and shows, and the failures of
// the program itself (missing, not starting, hanging).
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/services/wifi.h"
#include "testing/qt_test_support.h"
#include "testing/test_support.h"

namespace {

using namespace vesk::testing;
using Call = std::vector<std::string>;

// The fake's scripted answers and its log, in a folder of this test's own.
class FakeNmcli {
public:
    // Points the service at the fake program and gives the fake its answer folder and log. This
    // has to happen before a Wifi is made, because the program is looked up once, in its
    // constructor.
    FakeNmcli()
        : program_("VESK_NMCLI", sourcePath("testing/fakebin/nmcli")),
          dirEnv_("FAKE_NMCLI_DIR", dir_.path()),
          logEnv_("FAKE_NMCLI_LOG", dir_.file("calls.log")),
          statusEnv_("FAKE_NMCLI_STATUS", nullptr),
          errEnv_("FAKE_NMCLI_ERR", nullptr),
          delayEnv_("FAKE_NMCLI_DELAY", nullptr)
    {
    }

    // The key comes from the command's words and the kind is the file's ending: "device-wifi-list"
    // and "out" give "device-wifi-list.out". Writing the same pair again replaces the answer for
    // later calls, which the tests use to change results midway.
    void answer(const std::string &key, const std::string &kind, const std::string &text)
    {
        writeFile(dir_.file(key + "." + kind), text);
    }

    // Parses the log afresh each time, so a test can poll it while processes run. Every call opens
    // with the line "$ nmcli", followed by one line per argument; an argument with a line break
    // would come out as two.
    std::vector<Call> calls() const
    {
        std::vector<Call> calls;
        // Until the first call there may be no log at all, which counts as no calls.
        if (!fileExists(dir_.file("calls.log")))
            return calls;
        const std::string log = readFile(dir_.file("calls.log"));
        size_t start = 0;
        while (start < log.size()) {
            const size_t end = log.find('\n', start);
            // When the last line has no newline, end is npos and the length is huge; substr cuts
            // it at the end of the text.
            const std::string line = log.substr(start, end - start);
            start = end == std::string::npos ? log.size() : end + 1;
            if (line == "$ nmcli")
                calls.emplace_back();
            else if (!calls.empty())
                calls.back().push_back(line);
        }
        return calls;
    }

    // The calls whose first argument is word.
    std::vector<Call> callsOf(const std::string &word) const
    {
        // Queries start with "-t", so asking for "device" finds joins and disconnects but not the
        // network list.
        std::vector<Call> found;
        for (const Call &call : calls()) {
            if (!call.empty() && call.front() == word)
                found.push_back(call);
        }
        return found;
    }

private:
    // Declared before the variables, whose values are paths inside this folder: members are built
    // in this order and destroyed in reverse.
    TempDir dir_;
    ScopedEnv program_, dirEnv_, logEnv_, statusEnv_, errEnv_, delayEnv_;
};

// Kept word for word as the service sends them, so a changed field or option fails the comparisons
// below.
const Call radioQuery{"-t", "-f", "WIFI", "general"};
const Call profileQuery{"-t", "-f", "NAME,TYPE", "connection", "show"};
Call listQuery(bool rescan)
{
    return {"-t", "-f", "IN-USE,SSID,SIGNAL,SECURITY", "device", "wifi", "list", "--rescan", rescan ? "yes" : "no"};
}

bool idle(const Wifi &wifi) { return !wifi.busy(); }

// Calls that run at the same time reach the log in any order.
std::vector<Call> sorted(std::vector<Call> calls)
{
    // Orders the calls by their arguments, word by word, so two logs with the same calls compare
    // equal whatever their timing.
    std::sort(calls.begin(), calls.end());
    return calls;
}

// Goes through the same sorting as the logs it is compared with.
std::vector<Call> refreshCalls(bool rescan) { return sorted({radioQuery, profileQuery, listQuery(rescan)}); }

// The calls from the index from on.
std::vector<Call> callsFrom(const FakeNmcli &fake, size_t from)
{
    const std::vector<Call> all = fake.calls();
    // An index past the end gives an empty list, since an iterator beyond the end would be
    // undefined.
    return from < all.size() ? std::vector<Call>(all.begin() + long(from), all.end()) : std::vector<Call>{};
}

// A Wifi whose first refresh has ended.
std::unique_ptr<Wifi> settledWifi(Wifi::Seams seams = {})
{
    auto wifi = std::make_unique<Wifi>(seams);
    // The constructor has already started the queries, so the object is busy from the beginning
    // and this wait cannot end too early. ASSERT_TRUE would not compile here, because it returns
    // without a value.
    EXPECT_TRUE(waitUntil([&] { return idle(*wifi); }));
    return wifi;
}

TEST(Wifi, RefreshAsksTheThreeQueries)
{
    for (const bool rescan : {false, true}) {
        FakeNmcli fake;
        auto wifi = settledWifi();
        // The refresh of the constructor never asks for a rescan, whichever kind is tested next.
        ASSERT_EQ(sorted(fake.calls()), refreshCalls(false));
        wifi->refresh(rescan);
        // The processes are counted as they start, so the object is busy before the event loop
        // runs again.
        EXPECT_TRUE(wifi->busy());
        ASSERT_TRUE(waitUntil([&] { return idle(*wifi); }));
        // Calls 0 to 2 belong to the first refresh, so the one under test begins at index 3.
        EXPECT_EQ(sorted(callsFrom(fake, 3)), refreshCalls(rescan));
    }
}

TEST(Wifi, BusyUntilTheLastOfThreeQueriesEnds)
{
    FakeNmcli fake;
    // The delays make the queries end at clearly different times: radio first, then the list, then
    // the profiles.
    fake.answer("general", "delay", "0.1");
    fake.answer("connection-show", "delay", "0.4");
    fake.answer("device-wifi-list", "delay", "0.2");
    std::vector<bool> busyAtChange;
    Wifi *seen = nullptr;
    auto wifi = std::make_unique<Wifi>();
    seen = wifi.get();
    EXPECT_TRUE(wifi->busy());
    // Connected after construction, so the three signals sent at the starts are missed and only
    // those of the ends are recorded.
    QObject::connect(seen, &Wifi::changed, [&] { busyAtChange.push_back(seen->busy()); });
    ASSERT_TRUE(waitUntil([&] { return busyAtChange.size() == 3; }));
    // The count goes from 3 to 2, 1 and 0, and only the last step ends the busy state.
    EXPECT_EQ(busyAtChange, (std::vector<bool>{true, true, false}));
}

TEST(Wifi, QueriesStoreWhatTheyRead)
{
    FakeNmcli fake;
    fake.answer("general", "out", "enabled\n");
    fake.answer("connection-show", "out", "Home:802-11-wireless\nWired:802-3-ethernet\n");
    // The list ends last, so it reads this refresh's saved names.
    fake.answer("device-wifi-list", "delay", "0.3");
    // In terse output nmcli writes a colon inside a value as "\:", so the first line is the
    // network "Cafe:Bar" with signal 55 and no security. The star marks the network in use.
    fake.answer("device-wifi-list", "out", " :Cafe\\:Bar:55:\n*:Home:70:WPA2\n");
    auto wifi = settledWifi();
    EXPECT_TRUE(wifi->enabled());
    EXPECT_EQ(wifi->connected(), "Home");
    ASSERT_EQ(wifi->networks().size(), 2);
    // "Home" is given second but comes out first, so the networks are not shown in the order of
    // nmcli's lines.
    const QVariantMap first = wifi->networks().at(0).toMap();
    EXPECT_EQ(first.value("ssid").toString(), "Home");
    EXPECT_TRUE(first.value("saved").toBool());
    EXPECT_TRUE(first.value("active").toBool());
    EXPECT_EQ(wifi->networks().at(1).toMap().value("ssid").toString(), "Cafe:Bar");
    // Successful queries have nothing to tell, so the message stays empty.
    EXPECT_TRUE(wifi->message().isEmpty());
}

TEST(Wifi, FailedQueriesKeepWhatWasThere)
{
    // The second case has no error text, so the message of the action before it has to survive.
    const struct {
        const char *name;
        const char *error;  // of the failed list query
        QString message;
    } cases[] = {
        {"with an error text", "Error: NetworkManager is not running.", "Error: NetworkManager is not running."},
        {"without one", "", "Wi-Fi on"},
    };
    for (const auto &c : cases) {
        FakeNmcli fake;
        fake.answer("general", "out", "enabled\n");
        fake.answer("device-wifi-list", "out", "*:Home:70:WPA2\n");
        auto wifi = settledWifi();
        // Puts a known message in place, against which the failed query can then be judged.
        wifi->setEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return wifi->message() == "Wi-Fi on"; })) << c.name;

        // These answers differ from the stored state but come with a failing status, so any value
        // taken from them would show in the checks below.
        fake.answer("general", "out", "disabled\n");
        fake.answer("general", "status", "1");
        fake.answer("device-wifi-list", "out", "*:Other:10:\n");
        fake.answer("device-wifi-list", "status", "8");
        fake.answer("device-wifi-list", "err", c.error);
        wifi->refresh(false);
        ASSERT_TRUE(waitUntil([&] { return idle(*wifi); })) << c.name;
        EXPECT_TRUE(wifi->enabled()) << c.name;
        EXPECT_EQ(wifi->connected(), "Home") << c.name;
        ASSERT_EQ(wifi->networks().size(), 1) << c.name;
        // "Other" was printed by the failing list query and must not have replaced the old entry.
        EXPECT_EQ(wifi->networks().at(0).toMap().value("ssid").toString(), "Home") << c.name;
        EXPECT_EQ(wifi->message(), c.message) << c.name;
    }
}

TEST(Wifi, ConnectedEmptiesWhenNothingIsInUse)
{
    FakeNmcli fake;
    fake.answer("device-wifi-list", "out", "*:Home:70:WPA2\n");
    auto wifi = settledWifi();
    ASSERT_EQ(wifi->connected(), "Home");
    // The same network is still in range but no longer marked with the star.
    fake.answer("device-wifi-list", "out", " :Home:70:WPA2\n");
    wifi->refresh(false);
    ASSERT_TRUE(waitUntil([&] { return idle(*wifi); }));
    EXPECT_TRUE(wifi->connected().isEmpty());
}

TEST(Wifi, JoinPassesSsidAndPasswordAsSingleArguments)
{
    // The texts hold spaces, quotes, a backslash, a dollar sign and a leading dash, which a shell
    // or a split at spaces would alter. An empty password must leave out both the word "password"
    // and its value.
    const struct {
        QString ssid, password;
        Call expected;
    } cases[] = {
        {"Home", "", {"device", "wifi", "connect", "Home"}},
        {"My Cafe: \"Free\"", "", {"device", "wifi", "connect", "My Cafe: \"Free\""}},
        {"Home", "correct horse battery staple",
         {"device", "wifi", "connect", "Home", "password", "correct horse battery staple"}},
        {"-dash", "'quoted' \\ $HOME", {"device", "wifi", "connect", "-dash", "password", "'quoted' \\ $HOME"}},
    };
    for (const auto &c : cases) {
        FakeNmcli fake;
        auto wifi = settledWifi();
        QSignalSpy joined(wifi.get(), &Wifi::joined);
        wifi->join(c.ssid, c.password);
        // Set within the call itself, before the program has answered.
        EXPECT_EQ(wifi->message(), "Connecting to " + c.ssid + QChar(0x2026));
        // The signal comes from the callback that also starts the refresh, so waiting for idle as
        // well makes sure that the three later queries are in the log.
        ASSERT_TRUE(waitUntil([&] { return joined.size() == 1 && idle(*wifi); }));
        EXPECT_EQ(fake.callsOf("device"), (std::vector<Call>{c.expected}));
        // A join ends with a refresh without a rescan.
        EXPECT_EQ(fake.calls().at(3), c.expected);
        EXPECT_EQ(sorted(callsFrom(fake, 4)), refreshCalls(false));
    }
}

TEST(Wifi, JoinOutcomes)
{
    // The signal and the message are told apart: without any error text the signal carries an
    // empty string while the message says "unknown error". On success the message ignores the
    // error text, though the signal still carries the mapped one.
    const struct {
        const char *name;
        const char *status;
        const char *error;
        bool ok;
        QString signalError;
        QString message;
    } cases[] = {
        {"connected", "0", "", true, "", "Connected to Home"},
        {"secrets", "4", "Error: Connection activation failed: Secrets were required, but not provided.", false,
         "Wrong password", "Could not connect: Wrong password"},
        {"enterprise", "4", "Error: 802-1X supplicant failed", false, "Wrong password",
         "Could not connect: Wrong password"},
        {"password word", "4", "Error: password for 'Home' rejected", false, "Wrong password",
         "Could not connect: Wrong password"},
        {"capital Password does not count", "4", "Password wrong", false, "Password wrong",
         "Could not connect: Password wrong"},
        {"unknown network", "10", "Error: No network with SSID 'Home' found.", false, "Network not found",
         "Could not connect: Network not found"},
        {"other text passes through", "3", "  Error: Timeout expired.  \n", false, "Error: Timeout expired.",
         "Could not connect: Error: Timeout expired."},
        {"no text at all", "1", "", false, "", "Could not connect: unknown error"},
        {"mapped even on success", "0", "Warning: password saved", true, "Wrong password", "Connected to Home"},
    };
    for (const auto &c : cases) {
        FakeNmcli fake;
        // Only the join is scripted to fail, so what the message holds afterwards comes from the
        // join.
        fake.answer("device-wifi-connect", "status", c.status);
        fake.answer("device-wifi-connect", "err", c.error);
        auto wifi = settledWifi();
        QSignalSpy joined(wifi.get(), &Wifi::joined);
        wifi->join("Home", "secret");
        ASSERT_TRUE(waitUntil([&] { return joined.size() == 1; })) << c.name;
        EXPECT_EQ(joined.at(0).at(0).toString(), "Home") << c.name;
        EXPECT_EQ(joined.at(0).at(1).toBool(), c.ok) << c.name;
        EXPECT_EQ(joined.at(0).at(2).toString(), c.signalError) << c.name;
        EXPECT_EQ(wifi->message(), c.message) << c.name;
        // Lets the refresh after the join end before the fake and its folder go away.
        ASSERT_TRUE(waitUntil([&] { return idle(*wifi); })) << c.name;
    }
}

TEST(Wifi, SwitchingTheRadio)
{
    // A failed switch leaves the radio state as it was and shows nmcli's text, even when that text
    // is empty.
    const struct {
        const char *name;
        bool on;
        const char *status;
        const char *error;
        bool enabledAfter;
        QString message;
    } cases[] = {
        {"on", true, "0", "", true, "Wi-Fi on"},
        {"off", false, "0", "", false, "Wi-Fi off"},
        {"off fails", false, "1", "Error: Not authorized to control networking.", true,
         "Error: Not authorized to control networking."},
        {"off fails silently", false, "1", "", true, ""},
    };
    for (const auto &c : cases) {
        FakeNmcli fake;
        // Every case starts from an enabled radio, so the state after "off" really has to change.
        fake.answer("general", "out", "enabled\n");
        const std::string key = std::string("radio-wifi-") + (c.on ? "on" : "off");
        fake.answer(key, "status", c.status);
        fake.answer(key, "err", c.error);
        auto wifi = settledWifi();
        // Changed only after the first refresh, so the later rescan reports the state the switch
        // has led to.
        fake.answer("general", "out", c.enabledAfter ? "enabled\n" : "disabled\n");
        std::optional<size_t> callsAtResult;
        // Takes the number of calls at the first idle moment. The signal sent when the command
        // starts is passed over, because the object is busy then.
        QObject::connect(wifi.get(), &Wifi::changed, [&] {
            if (!wifi->busy() && !callsAtResult)
                callsAtResult = fake.calls().size();
        });
        wifi->setEnabled(c.on);
        ASSERT_TRUE(waitUntil([&] { return idle(*wifi); })) << c.name;
        EXPECT_EQ(fake.callsOf("radio"), (std::vector<Call>{{"radio", "wifi", c.on ? "on" : "off"}})) << c.name;
        // No query has run since the switch, so the new state can only come from the command's own
        // success.
        EXPECT_EQ(wifi->enabled(), c.enabledAfter) << c.name;
        EXPECT_EQ(wifi->message(), c.message) << c.name;
        // Three queries of the first refresh and the switch make 4; a rescan started at once would
        // have kept the object busy and the number higher.
        EXPECT_EQ(callsAtResult, 4u) << c.name << ": the rescan waits for the radio";
        // Whatever the result, the list is rebuilt from a fresh scan later.
        ASSERT_TRUE(waitUntil([&] { return fake.calls().size() == 7 && idle(*wifi); }, 10000)) << c.name;
        // Indexes 0 to 3 are the first refresh and the switch, the remaining three the rescan. The
        // wait of 10 s leaves room for the 4 s that the radio gets after being switched on.
        EXPECT_EQ(sorted(callsFrom(fake, 4)), refreshCalls(true)) << c.name;
    }
}

TEST(Wifi, DisconnectAndForget)
{
    // The SSID has spaces at both ends and letters beyond ASCII, and must reach both the command
    // and the message untrimmed. After "Forgot " its own two leading spaces make three in a row. A
    // failure without text leaves an empty message.
    const struct {
        const char *name;
        bool forget;
        QString ssid;
        const char *status;
        const char *error;
        Call expected;
        QString message;
    } cases[] = {
        {"disconnect", false, "", "0", "", {"device", "disconnect", "wlan0"}, "Disconnected"},
        {"disconnect fails", false, "", "6", "Error: Device 'wlan0' not found.", {"device", "disconnect", "wlan0"},
         "Error: Device 'wlan0' not found."},
        {"forget verbatim", true, "  Caf\u00e9 \u00dcber:Net ", "0", "",
         {"connection", "delete", "id", "  Caf\u00e9 \u00dcber:Net "}, "Forgot   Caf\u00e9 \u00dcber:Net "},
        {"forget fails silently", true, "home", "10", "", {"connection", "delete", "id", "home"}, ""},
    };
    for (const auto &c : cases) {
        FakeNmcli fake;
        const std::string key = c.forget ? "connection-delete" : "device-disconnect";
        fake.answer(key, "status", c.status);
        fake.answer(key, "err", c.error);
        auto wifi = settledWifi();
        if (c.forget)
            wifi->forget(c.ssid);
        else
            wifi->disconnectNow();
        // Three queries, the command and three queries more make 7. The number is needed beside
        // idle, which is already true before the command has started.
        ASSERT_TRUE(waitUntil([&] { return fake.calls().size() == 7 && idle(*wifi); })) << c.name;
        EXPECT_EQ(fake.calls().at(3), c.expected) << c.name;
        EXPECT_EQ(sorted(callsFrom(fake, 4)), refreshCalls(false)) << c.name;
        // The refresh that follows must not overwrite the result of the command.
        EXPECT_EQ(wifi->message(), c.message) << c.name;
    }
}

TEST(Wifi, HungNmcliIsKilledAtItsTimeout)
{
    // Only the join hangs at first, so the first refresh can still end normally.
    FakeNmcli fake;
    fake.answer("device-wifi-connect", "delay", "10");
    // 60 s scaled to 300 ms; the fake would answer only after 10 s.
    auto wifi = settledWifi({.timeoutScale = 0.005});
    QSignalSpy joined(wifi.get(), &Wifi::joined);
    wifi->join("Home", "");
    // Waits 8 s at most, less than the fake's 10 s, so the signal can only come from the kill.
    ASSERT_TRUE(waitUntil([&] { return joined.size() == 1; }, 8000));
    EXPECT_FALSE(joined.at(0).at(1).toBool());
    // A killed program has written no error, so the signal carries none and the message falls back
    // to "unknown error".
    EXPECT_TRUE(joined.at(0).at(2).toString().isEmpty());
    EXPECT_EQ(wifi->message(), "Could not connect: unknown error");

    // Now the list query hangs as well; its 45 s shrink to 225 ms.
    fake.answer("device-wifi-list", "delay", "10");
    fake.answer("device-wifi-list", "out", "*:Late:70:\n");
    ASSERT_TRUE(waitUntil([&] { return idle(*wifi); }, 8000));
    wifi->refresh(false);
    ASSERT_TRUE(waitUntil([&] { return idle(*wifi); }, 8000));
    // The network "Late" would be stored only if the answer had been awaited or the killed query's
    // output used.
    EXPECT_TRUE(wifi->networks().isEmpty());
    // The kill leaves no error text, so the message of the join stays.
    EXPECT_EQ(wifi->message(), "Could not connect: unknown error");
}

TEST(Wifi, NmcliThatCannotStart)
{
    TempDir dir;
    // A path is configured but nothing is there, which is a different case from having no program
    // at all.
    ScopedEnv program("VESK_NMCLI", dir.file("no-such-nmcli"));
    auto wifi = settledWifi();
    // Availability says only that a program is named, not that it can run.
    EXPECT_TRUE(wifi->available());
    // Of the three failing queries only the network list stores its error, so the message comes
    // from that one.
    EXPECT_EQ(wifi->message(), "nmcli could not start");
    QSignalSpy joined(wifi.get(), &Wifi::joined);
    wifi->join("Home", "pw");
    ASSERT_TRUE(waitUntil([&] { return joined.size() == 1; }));
    EXPECT_FALSE(joined.at(0).at(1).toBool());
    // The text fits none of the known phrases, so it passes through unchanged.
    EXPECT_EQ(joined.at(0).at(2).toString(), "nmcli could not start");
    EXPECT_EQ(wifi->message(), "Could not connect: nmcli could not start");
    wifi->forget("Home");
    // The failed start still counts the process down; otherwise the object would stay busy for
    // good.
    ASSERT_TRUE(waitUntil([&] { return idle(*wifi); }));
    EXPECT_EQ(wifi->message(), "nmcli could not start");
}

TEST(Wifi, FoundOnTheSearchPath)
{
    FakeNmcli fake;
    ScopedEnv program("VESK_NMCLI", "");
    // The search path holds nothing but the fake's folder, so an nmcli installed on this machine
    // cannot be picked up.
    ScopedEnv path("PATH", sourcePath("testing/fakebin"));
    auto wifi = settledWifi();
    EXPECT_TRUE(wifi->available());
    // The three queries in the log prove that it was the fake that ran.
    EXPECT_EQ(fake.calls().size(), 3u);
}

TEST(Wifi, NothingRunsWithoutNmcli)
{
    FakeNmcli fake;
    TempDir empty;
    ScopedEnv program("VESK_NMCLI", nullptr);
    // The only folder searched is empty, so the lookup finds no program.
    ScopedEnv path("PATH", empty.path());
    Wifi wifi;
    QSignalSpy changed(&wifi, &Wifi::changed);
    QSignalSpy joined(&wifi, &Wifi::joined);
    EXPECT_FALSE(wifi.available());
    // Every action is tried once; each must return without starting a process or sending a signal.
    wifi.refresh(true);
    wifi.setEnabled(true);
    wifi.join("Home", "pw");
    wifi.disconnectNow();
    wifi.forget("Home");
    EXPECT_FALSE(wifi.busy());
    // The join writes its message before the runner turns it away, so this one trace remains.
    EXPECT_EQ(wifi.message(), QString("Connecting to Home") + QChar(0x2026));
    // The condition never holds, so this just keeps the event loop going for 700 ms, in which a
    // late signal or process could show itself.
    waitUntil([] { return false; }, 700);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(joined.size(), 0);
    EXPECT_TRUE(fake.calls().empty());
}

TEST(Wifi, GoingAwayEndsRunningNmcli)
{
    FakeNmcli fake;
    // Keeps the radio query running for 3 s, well past the moment the object is destroyed.
    fake.answer("general", "delay", "3");
    auto wifi = std::make_unique<Wifi>();
    // Waits until all three processes have logged their call, so that none is still on its way
    // when the object goes.
    ASSERT_TRUE(waitUntil([&] { return fake.calls().size() == 3; }));
    ASSERT_TRUE(wifi->busy());
    wifi.reset();
    // Nothing of the ended object may run when the event loop goes on.
    waitUntil([] { return false; }, 300);
    // No further query was started after the object had gone.
    EXPECT_EQ(fake.calls().size(), 3u);
}

}  // namespace
