// sync, list and unread through `vesk-mail serve` against a real dovecot
// seeded with 500 messages.

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/sandbox_guard.h"
#include "testing/test_support.h"
#include "veskmail/base/json.h"
#include "veskmail/certs/certs.h"
#include "veskmail/cmd/vesk-mail/serve_process.h"
#include "veskmail/imap/imap.h"
#include "veskmail/imap/testing/dovecot.h"
#include "veskmail/net/testkit/test_pki.h"
#include "veskmail/store/store.h"

namespace vesk::mail {
namespace {

// Runs the real program, so only inside the sandbox.
[[maybe_unused]] const bool sandboxed = vesk::testing::requireSandbox();

using base::Json;
using imap::testing::Dovecot;
using vesk::testing::fileExists;
using vesk::testing::writeFile;

constexpr const char *kAccount = "aaaaaaaaaa";
constexpr int kSeeded = 500;

std::unique_ptr<imap::Conn> open(const Dovecot &server) {
    auto conn = imap::connect(base::Context(), {"Ann", server.address(), Dovecot::kUser, Dovecot::kPassword, "", ""},
                              certs::Pool());
    // Throws because the ASSERT macros of GoogleTest work only in functions that return void.
    if (!conn)
        throw std::runtime_error("no connection to the test server: " + conn.error().message());
    return std::move(*conn);
}

// Messages "Message 1" to "Message n" into box (UIDs 1..n of a new box).
void seed(imap::Conn &conn, const std::string &box, int count, int first = 1) {
    (void)conn.Create(box);
    for (int i = first; i < first + count; ++i) {
        // Offsets of 10 keep the hour, minute and second at two digits: message 1 gets 10:10:11
        // and message 500 gets 10:18:10. The times do not rise steadily, as 49 gives 10:10:59 and
        // 50 gives 10:10:10, so order is checked by UID and not by date.
        const std::string date = "Mon, 1 Jan 2024 " + std::to_string(10 + i / 3600 % 10) + ":" +
                                 std::to_string(10 + i / 60 % 50) + ":" + std::to_string(10 + i % 50) + " +0000";
        std::string message = "From: Bob <bob@example.test>\r\nTo: ann@example.test\r\nSubject: Message " +
                              std::to_string(i) + "\r\nDate: " + date + "\r\nMessage-ID: <m" + std::to_string(i) +
                              "@example.test>\r\n\r\nBody of message " + std::to_string(i) + "\r\n";
        if (auto appended = conn.Append(box, message, false); !appended)
            throw std::runtime_error("seeding failed: " + appended.error().message());
    }
}

// One dovecot serves the whole suite, while each test gets its own mail folder and so starts with
// an empty store. Tests that change mail on the server do it in a box of their own, because others
// count on INBOX holding exactly 500 unseen messages.
class SyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        net::testing::trustTestRoot();
        server = new Dovecot();
        auto conn = open(*server);
        seed(*conn, "INBOX", kSeeded);
        conn->Logout();
    }
    static void TearDownTestSuite() { delete server; }

    SyncTest() : mailDir(dir.file("mail")) {
        // The first account points at the local dovecot. The demo account has no server settings
        // at all, so it can only be answered from the store.
        Json accounts = Json::array({Json{{"id", kAccount},
                                          {"name", "Ann"},
                                          {"email", Dovecot::kUser},
                                          {"kind", "password"},
                                          {"imapHost", "127.0.0.1"},
                                          {"imapPort", server->port()},
                                          {"user", Dovecot::kUser}},
                                     Json{{"id", "dddddddddd"}, {"name", "Demo"}, {"email", "demo@example.test"},
                                          {"demo", true}}});
        writeFile(mailDir + "/accounts.json", accounts.dump(2));
        // The password lives apart from the account record, so a test can break the sign-in by
        // rewriting this file alone.
        writeFile(mailDir + "/secrets.json", Json{{kAccount, Dovecot::kPassword}}.dump(2));
    }

    // Sends the requests to one engine, each once the one before is done
    // (served requests run at once otherwise), and returns each one's data
    // objects by id.
    std::map<int, std::vector<Json>> serve(const std::vector<std::vector<std::string>> &requests) {
        // A new engine for each call means that only what is on disk carries over from one call to
        // the next.
        ServeProcess engine(mailDir);
        int id = 0;
        std::string out;
        for (const auto &args : requests) {
            engine.send(Json{{"id", ++id}, {"args", args}}.dump() + "\n");
            // Ids count up from 1, so the current id is also the number of done lines expected so
            // far. The text returned is the engine's whole output, so the last value holds the
            // replies to all requests.
            out = engine.readUntilDone(id, std::chrono::seconds(120));
        }
        // The input is closed only after the last answer, because the engine writes nothing more
        // once its input ends.
        engine.closeInput();
        EXPECT_EQ(engine.wait(), 0);
        std::map<int, std::vector<Json>> replies;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            auto json = base::parseJson(line);
            // Done lines have no data member and are left out here.
            if (json && json->contains("data"))
                replies[(*json)["id"].get<int>()].push_back((*json)["data"]);
        }
        return replies;
    }
    // One request after the other, each with its own engine: the first reply of each.
    Json once(const std::vector<std::string> &args) {
        // serve numbers its requests from 1, so a single request is found under 1. If no data line
        // came, the check records a failure and the caller gets null.
        auto replies = serve({args});
        EXPECT_EQ(replies[1].size(), 1u) << args[0];
        return replies[1].empty() ? Json() : replies[1].front();
    }
    std::string box(const std::string &name) const {
        return mailDir + "/" + kAccount + "/" + store::boxKey(name);
    }
    Json index(const std::string &name) const {
        // The parse result is dereferenced unchecked, so this may be called only once a readable
        // index has been written.
        return *base::parseJson(vesk::testing::readFile(box(name) + "/index.json"));
    }
    static std::vector<int> uids(const Json &index) {
        std::vector<int> out;
        for (const auto &item : index["items"])
            out.push_back(item["uid"].get<int>());
        return out;
    }

    // Static because the suite's setup and teardown are static. It is created before the first
    // test and deleted after the last.
    static Dovecot *server;
    // Declared ahead of mailDir, which is built from it.
    vesk::testing::TempDir dir;
    std::string mailDir;
};

Dovecot *SyncTest::server = nullptr;

TEST_F(SyncTest, TheNewestFiftyComeFirstThenOnlyWhatIsNew) {
    // All three run in one engine, one after the other, so list and unread see what the sync has
    // written.
    auto replies = serve({{"sync", kAccount, "INBOX"}, {"list", kAccount, "INBOX"}, {"unread"}});
    ASSERT_EQ(replies[1].size(), 1u);
    const Json first = replies[1][0];
    EXPECT_EQ(first["ok"], true);
    EXPECT_EQ(first["count"], 50);
    // The store was empty, so the whole window needed its text and counts as new.
    EXPECT_EQ(first["new"], 50);
    EXPECT_EQ(first["total"], kSeeded);
    ASSERT_TRUE(first["boxes"].is_array());
    std::vector<std::string> names;
    for (const auto &b : first["boxes"])
        names.push_back(b["Name"]);
    EXPECT_NE(std::find(names.begin(), names.end(), "Sent"), names.end());

    const Json stored = index("INBOX");
    EXPECT_EQ(stored["keep"], 50);
    EXPECT_EQ(stored["total"], kSeeded);
    EXPECT_NE(stored["validity"], 0);
    const auto got = uids(stored);
    ASSERT_EQ(got.size(), 50u);
    EXPECT_EQ(got.front(), 500);  // highest UID first
    // The 50 highest of 500 UIDs run from 500 down to 451.
    EXPECT_EQ(got.back(), 451);
    const Json &newest = stored["items"][0];
    EXPECT_EQ(newest["subject"], "Message 500");
    EXPECT_EQ(newest["from"], "Bob");
    EXPECT_EQ(newest["addr"], "bob@example.test");
    // The seeded mail has no reply headers, so a message's own identifier becomes its thread.
    EXPECT_EQ(newest["thread"], "<m500@example.test>");
    EXPECT_EQ(newest["snippet"], "Body of message 500");
    EXPECT_FALSE(newest.contains("labels"));
    for (int uid : got) {
        const std::string eml = box("INBOX") + "/" + std::to_string(uid) + ".eml";
        struct stat st{};
        ASSERT_EQ(::stat(eml.c_str(), &st), 0) << eml;
        // The mask drops the file type bits. Only the owner may read or write stored mail.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    // The list is the store's, as the sync left it.
    ASSERT_EQ(replies[2].size(), 1u);
    EXPECT_EQ(replies[2][0]["items"], stored["items"]);
    EXPECT_EQ(replies[2][0]["total"], kSeeded);
    ASSERT_EQ(replies[3].size(), 1u);
    // Unread counts cover what the store holds, so the answer is 50 and not the 500 unseen
    // messages on the server. The demo account appears with 0.
    EXPECT_EQ(replies[3][0].dump(), R"({"accounts":{"aaaaaaaaaa":50,"dddddddddd":0},"ok":true,"unread":50})");

    const Json again = once({"sync", kAccount, "INBOX"});
    EXPECT_EQ(again["count"], 50);
    // The index and message files left by the first engine make all 50 messages known, so no text
    // is fetched.
    EXPECT_EQ(again["new"], 0);
    EXPECT_EQ(again["total"], kSeeded);
    // boxes.json is fresh, so the list comes from the store.
    EXPECT_EQ(again["boxes"], first["boxes"]);
}

TEST_F(SyncTest, MoreWidensTheWindowByFifty) {
    auto replies = serve({{"sync", kAccount, "INBOX"}, {"sync", kAccount, "INBOX", "more"},
                          {"sync", kAccount, "INBOX", "more"}});
    ASSERT_EQ(replies[3].size(), 1u);
    EXPECT_EQ(replies[1][0]["count"], 50);
    EXPECT_EQ(replies[2][0]["count"], 100);
    // Only the 50 messages added by the wider window need their text. The first 50 are already on
    // disk.
    EXPECT_EQ(replies[2][0]["new"], 50);
    EXPECT_EQ(replies[3][0]["count"], 150);
    EXPECT_EQ(replies[3][0]["new"], 50);
    const auto got = uids(index("INBOX"));
    EXPECT_EQ(got.front(), 500);
    // A window of 150 ends at 500 - 150 + 1 = 351.
    EXPECT_EQ(got.back(), 351);
    EXPECT_EQ(index("INBOX")["keep"], 150);
}

TEST_F(SyncTest, TheWindowStopsAtAThousand) {
    std::filesystem::create_directories(box("INBOX"));
    // A width of 980 is put in by hand to get near the limit without many syncs: 980 + 50 would be
    // 1030, and the limit makes it 1000.
    writeFile(box("INBOX") + "/index.json", R"({"box": "INBOX", "keep": 980, "items": []})");
    const Json reply = once({"sync", kAccount, "INBOX", "more"});
    EXPECT_EQ(index("INBOX")["keep"], 1000);
    EXPECT_EQ(reply["count"], kSeeded);  // the whole box fits
}

TEST_F(SyncTest, TheFolderKeepsOnlyTheWindowAndFilesBeingWritten) {
    ASSERT_EQ(once({"sync", kAccount, "INBOX"})["new"], 50);
    const std::string folder = box("INBOX");
    writeFile(folder + "/stray.txt", "x");
    // The window covers UIDs 451 to 500, so a folder for 12 belongs to no kept message, while the
    // one for 500 does.
    writeFile(folder + "/12.files/a.png", "x");  // outside the window
    writeFile(folder + "/500.files/a.png", "x");
    writeFile(folder + "/partly.eml.tmp", "x");
    // The index still lists 470. Only its file is gone, and that alone must be enough to fetch it
    // again.
    ASSERT_EQ(::unlink((folder + "/470.eml").c_str()), 0);

    const Json reply = once({"sync", kAccount, "INBOX"});
    EXPECT_EQ(reply["new"], 1);  // the message whose file went missing
    EXPECT_TRUE(fileExists(folder + "/470.eml"));
    EXPECT_FALSE(fileExists(folder + "/stray.txt"));
    EXPECT_FALSE(fileExists(folder + "/12.files"));
    EXPECT_TRUE(fileExists(folder + "/500.files/a.png"));
    // Names ending in .tmp are spared because another request may be writing them at that moment.
    EXPECT_TRUE(fileExists(folder + "/partly.eml.tmp"));
}

TEST_F(SyncTest, SeenMarksOfTheStoreAndTheServerBothCount) {
    auto conn = open(*server);
    // A new box numbers its messages from 1, so the UIDs here are 1, 2 and 3.
    seed(*conn, "Marks", 3);
    ASSERT_TRUE(conn->Select("Marks"));
    // Marks message 2 as read on the server only, which the first sync must bring into the store.
    ASSERT_TRUE(conn->cmd("UID STORE 2 +FLAGS (\\Seen)"));
    conn->Logout();

    ASSERT_EQ(once({"sync", kAccount, "Marks"})["count"], 3);
    Json stored = index("Marks");
    std::map<int, bool> seen;
    for (const auto &item : stored["items"])
        seen[item["uid"]] = item["seen"];
    EXPECT_EQ(seen, (std::map<int, bool>{{1, false}, {2, true}, {3, false}}));

    // Read on the tablet: the server still says unseen, the store keeps it.
    for (auto &item : stored["items"])
        if (item["uid"] == 3)
            item["seen"] = true;
    writeFile(box("Marks") + "/index.json", stored.dump(2));
    // The message files are still there, so this sync only refreshes marks and counts nothing as
    // new.
    ASSERT_EQ(once({"sync", kAccount, "Marks"})["new"], 0);
    const Json merged = index("Marks");
    // Message 2 is read because the server says so and 3 because the store does. Message 1 is
    // unread in both.
    for (const auto &item : merged["items"])
        EXPECT_EQ(item["seen"], item["uid"] != 1) << item["uid"];
}

TEST_F(SyncTest, ANewValidityFetchesEverythingAgain) {
    auto conn = open(*server);
    seed(*conn, "Renumbered", 4);
    ASSERT_EQ(once({"sync", kAccount, "Renumbered"})["new"], 4);
    Json stored = index("Renumbered");
    // Marks everything read in the store, so a mark wrongly carried over to the new messages would
    // show.
    for (auto &item : stored["items"])
        item["seen"] = true;
    writeFile(box("Renumbered") + "/index.json", stored.dump(2));
    const auto oldValidity = stored["validity"];

    // Deleting the box and creating it again gives it another validity value while its UIDs start
    // over at 1.
    ASSERT_TRUE(conn->cmd("DELETE \"Renumbered\""));
    seed(*conn, "Renumbered", 2, 10);  // a new box: UIDs 1 and 2 again, other messages
    conn->Logout();

    const Json reply = once({"sync", kAccount, "Renumbered"});
    EXPECT_EQ(reply["count"], 2);
    EXPECT_EQ(reply["new"], 2);
    const Json fresh = index("Renumbered");
    EXPECT_NE(fresh["validity"], oldValidity);
    for (const auto &item : fresh["items"]) {
        EXPECT_EQ(item["seen"], false);
        // Seeding began at 10, so UID 1 is "Message 10" and UID 2 is "Message 11". An item reused
        // from the old box would still say "Message 1".
        EXPECT_EQ(item["subject"], "Message " + std::to_string(item["uid"].get<int>() + 9));
    }
    // The old box had four messages and the new one has two, so the file of UID 3 must have been
    // cleaned away.
    EXPECT_FALSE(fileExists(box("Renumbered") + "/3.eml"));
}

TEST_F(SyncTest, AnEmptyBoxAndAListDueForRefreshing) {
    auto conn = open(*server);
    ASSERT_TRUE(conn->Create("Nothing"));
    conn->Logout();
    std::filesystem::create_directories(mailDir + "/" + kAccount);
    // The file is only moments old, so its age would not cause a refresh. Its 2 bytes are under
    // the 5-byte minimum, and that does.
    writeFile(mailDir + "/" + kAccount + "/boxes.json", "[]");
    const Json reply = once({"sync", kAccount, "Nothing"});
    EXPECT_EQ(reply["count"], 0);
    EXPECT_EQ(reply["total"], 0);
    EXPECT_GT(reply["boxes"].size(), 2u);  // "[]" is too short to be a list
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(box("Nothing")))
        left.push_back(entry.path().filename());
    // With no messages to keep, the index is the only entry left in the folder.
    EXPECT_EQ(left, std::vector<std::string>{"index.json"});
}

TEST_F(SyncTest, AMessageOverSixteenMebibytesIsKeptInPart) {
    auto conn = open(*server);
    ASSERT_TRUE(conn->Create("Big"));
    std::string big = "From: Bob <bob@example.test>\r\nSubject: Scans\r\n\r\n";
    // 998 characters are the longest line that mail allows before its line end. With CR and LF a
    // line takes 1000 bytes, and the loop stops just past 17 MiB.
    const std::string line(998, 'x');
    while (big.size() < 17 * 1024 * 1024)
        big += line + "\r\n";
    ASSERT_TRUE(conn->Append("Big", big, false));
    conn->Logout();

    const Json reply = once({"sync", kAccount, "Big"});
    EXPECT_EQ(reply["new"], 1);
    const Json stored = index("Big");
    ASSERT_EQ(stored["items"].size(), 1u);
    EXPECT_EQ(stored["items"][0]["partial"], true);
    // The headers stand at the start of the message, so they survive when the end is cut off.
    EXPECT_EQ(stored["items"][0]["subject"], "Scans");
    // The stored file stops at exactly 16 MiB, or 16777216 bytes, although the message on the
    // server is larger.
    EXPECT_EQ(std::filesystem::file_size(box("Big") + "/1.eml"), 16u * 1024 * 1024);
}

TEST_F(SyncTest, FailuresChangeNothingAndDemoAccountsStayOffline) {
    const Json missing = once({"sync", "nobody", "INBOX"});
    EXPECT_EQ(missing, (Json{{"error", "no account \"nobody\""}, {"ok", false}}));
    const Json demo = once({"sync", "dddddddddd", "INBOX"});
    // Nothing is stored for the demo account, so count and total are 0, and the reply still has
    // the same members as that of a real sync.
    EXPECT_EQ(demo, (Json{{"boxes", Json::array()}, {"count", 0}, {"new", 0}, {"ok", true}, {"total", 0}}));

    // With a wrong password the server turns the sign-in down, and cmdSync fails the request
    // before it reaches the step that writes the index.
    writeFile(mailDir + "/secrets.json", Json{{kAccount, "wrong"}}.dump());
    const Json refused = once({"sync", kAccount, "INBOX"});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_FALSE(fileExists(box("INBOX") + "/index.json"));
}

TEST_F(SyncTest, AConnectionTheServerClosedIsReplacedWithinTheRequest) {
    // Both requests must go to the same engine, since its connection pool ends with the process
    // and a second engine would connect anew anyway.
    ServeProcess engine(mailDir);
    engine.send(R"({"id":1,"args":["sync","aaaaaaaaaa","INBOX"]})" "\n");
    ASSERT_NE(engine.readUntilDone(1, std::chrono::seconds(60)).find(R"("ok":true)"), std::string::npos);
    // The first request is done, so this closes the connection while the engine holds it for
    // reuse.
    server->kick();
    engine.send(R"({"id":2,"args":["sync","aaaaaaaaaa","INBOX"]})" "\n");
    const std::string out = engine.readUntilDone(2, std::chrono::seconds(60));
    EXPECT_NE(out.find(R"({"data":{"boxes":)"), std::string::npos);
    // The total comes from the box as examined on the server, so 500 shows that a working
    // connection was used again. Nothing is new, because the first sync left the files in place.
    EXPECT_NE(out.find(R"("new":0,"ok":true,"total":500},"id":2})"), std::string::npos) << out;
    EXPECT_NE(out.find(R"({"done":true,"id":2,"ok":true})"), std::string::npos) << out;
    engine.closeInput();
    EXPECT_EQ(engine.wait(), 0);
}

}  // namespace
}  // namespace vesk::mail
