// read and prefetch on a fixture store, with web pictures from a loopback
// server under a test policy that lets loopback through.

#include <sys/stat.h>

#include <atomic>

#include <gtest/gtest.h>

#include "testing/test_support.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/command_call.h"
#include "veskmail/cmd/vesk-mail/test_sink.h"
#include "veskmail/http/testkit/local_server.h"
#include "veskmail/pictures/image.h"
#include "veskmail/pictures/pictures.h"
#include "veskmail/pictures/test_pictures.h"

namespace vesk::mail {
namespace {

using base::Json;
using vesk::testing::fileExists;
using vesk::testing::ScopedEnv;
using vesk::testing::writeFile;

// Runs cmdRead and cmdPrefetch on a temporary store, with a loopback HTTP server that draws the
// pictures and counts the requests. A test writes message files, runs the command through call()
// and checks the replies, the cached files and the seen flags; the hit count tells whether the
// server was asked at all. The fixture replaces the picture client's settings for the length of
// each test and resets them afterwards, as loopback addresses have to be let through.
constexpr const char *kAccount = "aaaaaaaaaa";

// A missing file gives 0, so comparing with 0600 or 0700 also proves that the path exists.
mode_t modeOf(const std::string &path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Builds a raw HTML mail with one image per URL. With an empty list only the paragraph remains, so
// there is nothing to fetch.
std::string htmlMessage(const std::vector<std::string> &urls) {
    std::string html = "<p>Hello</p>";
    for (const auto &url : urls)
        html += "<img src=\"" + url + "\" alt=\"pic\">";
    return "From: Bo <bo@example.org>\r\nSubject: Pictures\r\nMessage-ID: <p@example.org>\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n" +
           html + "\r\n";
}

class ReadTest : public ::testing::Test {
protected:
    // The index starts with two unseen messages, 5 marked partial and 4 not, but there are no
    // message files yet: a test stores those it needs.
    ReadTest() : store(dir.file("mail")) {
        writeFile(store.path("accounts.json"),
                  Json::array({Json{{"id", kAccount}, {"name", "Ann"}, {"email", "ann@example.org"},
                                    {"kind", "password"}}})
                      .dump());
        Json index{{"box", "INBOX"}, {"validity", 7}, {"keep", 50}, {"total", 2},
                   {"items", Json::array({item(5, false, true, "2024-05-01T12:00:00Z"),
                                          item(4, false, false, "2024-04-01T12:00:00Z")})}};
        writeFile(folder() + "/index.json", index.dump(2));
        // The check accepts whatever address it is given, which is what lets the loopback server
        // through.
        pictures::setClientSettings({std::chrono::seconds(5),
                                     [](const netaddr::IpAddress &) { return base::Result<void>(); }});
        // The number in the path is the side length in pixels: /p/20.png gives a black 20 by 20
        // square. Different sizes therefore also give different URLs.
        server->routes().Get(R"(/p/(\d+)\.png)", [this](const httplib::Request &request, httplib::Response &response) {
            ++hits;
            const int size = std::stoi(request.matches[1]);
            response.set_content(*pictures::encodePng(pictures::testing::solid(size, size, {0, 0, 0, 255})),
                                 "image/png");
        });
    }
    ~ReadTest() override { pictures::setClientSettings({}); }

    static Json item(int uid, bool seen, bool partial, const char *date) {
        return Json{{"uid", uid},  {"from", "Bo"},   {"addr", "bo@example.org"}, {"subject", "s"},
                    {"date", date}, {"seen", seen},  {"files", false},           {"snippet", ""},
                    {"partial", partial}, {"thread", "t"}};
    }
    std::string folder() const { return store.boxDir("INBOX", kAccount); }
    std::string picture(int size) const { return server->url("http", "/p/" + std::to_string(size) + ".png"); }
    void storeMessage(int uid, const std::string &raw) { writeFile(folder() + "/" + std::to_string(uid) + ".eml", raw); }

    // Runs one command as a served request: its reply objects, and whether it failed.
    std::vector<Json> call(void (*command)(Req &, const Args &), std::vector<std::string> words, std::uint32_t uid = 0,
                           bool *failed = nullptr) {
        // The uid is passed beside the words because cmdRead takes the number from args.uid and
        // doesn't parse the word "5" itself.
        return callCommand(store, command, Args{std::move(words), uid}, nullptr, failed);
    }
    // Keyed by uid, so one comparison covers the flags of the whole index, including messages that
    // must not change.
    std::map<int, bool> seenByUid() const {
        std::map<int, bool> seen;
        for (const auto &i : store.loadIndex("INBOX", kAccount).items)
            seen[int(i.uid)] = i.seen;
        return seen;
    }

    // Has to stand before store: members are initialised in the order of their declaration, and
    // store takes its path from dir.
    vesk::testing::TempDir dir;
    store::Store store;
    std::unique_ptr<http::testing::LocalServer> server = http::testing::httpServer();
    std::atomic<int> hits{0};
};

TEST_F(ReadTest, TheFirstReplyComesAtOnceAndTheLastHasThePictures) {
    const std::vector<std::string> urls = {picture(10), picture(20), picture(1200)};
    storeMessage(5, htmlMessage(urls));
    const auto replies = call(cmdRead, {"read", kAccount, "INBOX", "5"}, 5);
    // How many updates lie between the first and the last reply depends on timing, so only the
    // minimum is fixed.
    ASSERT_GE(replies.size(), 2u);

    const Json &first = replies.front();
    EXPECT_EQ(first["ok"], true);
    EXPECT_EQ(first["loadingImages"], true);
    EXPECT_EQ(first["partial"], true);
    EXPECT_EQ(first["heavy"], false);
    // Only the updates carry "images"; the first reply lacks the key altogether.
    EXPECT_FALSE(first.contains("images"));
    EXPECT_EQ(first["message"]["subject"], "Pictures");
    EXPECT_EQ(first["message"]["files"], Json::array());
    // Nothing is cached yet, so the first HTML can't point to a local picture file.
    EXPECT_EQ(first["message"]["html"].get<std::string>().find("file://"), std::string::npos);

    // Covers just the updates in the middle. Writing i + 1 < size avoids subtracting from an
    // unsigned size, and with two replies the loop doesn't run.
    for (std::size_t i = 1; i + 1 < replies.size(); ++i) {
        EXPECT_EQ(replies[i]["images"], true);
        EXPECT_EQ(replies[i]["loadingImages"], true);
    }
    const Json &last = replies.back();
    EXPECT_EQ(last["images"], true);
    EXPECT_EQ(last["loadingImages"], false);
    EXPECT_EQ(last["partial"], true);
    const std::string web = folder() + "/5.files/web";
    const std::string html = last["message"]["html"];
    for (const auto &url : urls) {
        // The cache file is named after its URL through webName, and the final HTML must refer to
        // exactly that file.
        const std::string path = web + "/" + pictures::webName(url) + ".png";
        EXPECT_NE(html.find("file://" + path), std::string::npos) << html;
        EXPECT_EQ(modeOf(path), 0600u);
    }
    EXPECT_EQ(modeOf(web), 0700u);
    // Reading 5 marks it seen and leaves 4 as it was.
    EXPECT_EQ(seenByUid(), (std::map<int, bool>{{4, false}, {5, true}}));

    // Read again: everything is cached, nothing is fetched.
    const int before = hits.load();
    const auto again = call(cmdRead, {"read", kAccount, "INBOX", "5"}, 5);
    // With no URL missing, cmdRead returns right after its first reply, which already has the
    // cached pictures.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["loadingImages"], false);
    EXPECT_EQ(again[0]["message"]["html"], html);
    EXPECT_EQ(hits.load(), before);
}

TEST_F(ReadTest, OneReplyWhenNothingIsToBeFetched) {
    // In the second case the only reply still says loadingImages true: the flag tells that
    // pictures are missing from the cache, and with the switch set no later reply follows.
    struct Case {
        const char *name;
        std::vector<std::string> urls;
        const char *noWebImages;
        bool loading;
    } cases[] = {
        {"no pictures", {}, nullptr, false},
        {"pictures switched off", {"http://127.0.0.1:9/a.png"}, "1", true},
        {"switch set empty", {}, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv noImages("VESK_MAIL_NO_WEB_IMAGES", c.noWebImages);
        storeMessage(4, htmlMessage(c.urls));
        const auto replies = call(cmdRead, {"read", kAccount, "INBOX", "4"}, 4);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0]["loadingImages"], c.loading);
        EXPECT_EQ(replies[0]["partial"], false);
    }
    EXPECT_EQ(hits.load(), 0);
}

TEST_F(ReadTest, AtMostFortyPicturesAreFetched) {
    std::vector<std::string> urls;
    // Sizes 10 to 69 make 60 different URLs, so none can be answered by the picture of another.
    for (int i = 0; i < 60; ++i)
        urls.push_back(picture(10 + i));
    storeMessage(5, htmlMessage(urls));
    const auto replies = call(cmdRead, {"read", kAccount, "INBOX", "5"}, 5);
    ASSERT_GE(replies.size(), 2u);
    EXPECT_EQ(replies.back()["loadingImages"], false);
    // The other 20 pictures are never asked for, yet the last reply says that loading is over.
    // cmdRead sets no such limit itself; it comes from the functions it calls.
    EXPECT_EQ(hits.load(), 40);
}

TEST_F(ReadTest, AMessageOnlyInTheFolderIsShownAndAMissingOneIsNot) {
    // Message 9 has a file but no index entry. It is shown with partial false, and the index is
    // written back with its entries and its validity of 7 intact.
    storeMessage(9, htmlMessage({}));
    const auto replies = call(cmdRead, {"read", kAccount, "INBOX", "9"}, 9);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["partial"], false);
    EXPECT_EQ(seenByUid(), (std::map<int, bool>{{4, false}, {5, false}}));
    EXPECT_EQ(store.loadIndex("INBOX", kAccount).validity, 7u);

    bool failed = false;
    // The reverse case: 4 is in the index but has no file. The command fails before it touches the
    // index, so the message stays unseen.
    const auto missing = call(cmdRead, {"read", kAccount, "INBOX", "4"}, 4, &failed);
    EXPECT_TRUE(failed);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0]["error"], "This message isn't on the tablet yet. Refresh with Wi-Fi on.");
    EXPECT_EQ(seenByUid()[4], false);
}

TEST_F(ReadTest, PrefetchIsOnlyOnWhenAskedFor) {
    storeMessage(5, htmlMessage({picture(12)}));
    // In this order: the first run that is on fetches the one picture, the
    // next finds it cached.
    struct Case {
        const char *variable;
        bool marker;
        const char *reply;
    } cases[] = {{nullptr, false, R"({"fetched":0,"off":true,"ok":true})"},
                 {"yes", false, R"({"fetched":0,"off":true,"ok":true})"},
                 {"0", false, R"({"fetched":0,"off":true,"ok":true})"},
                 {"1", false, R"({"fetched":1,"ok":true})"},
                 {nullptr, true, R"({"fetched":0,"ok":true})"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + (c.marker ? " with marker" : ""));
        ScopedEnv prefetch("VESK_MAIL_PREFETCH", c.variable);
        if (c.marker)
            writeFile(store.path("prefetch-images"), "");
        // No uid is given, as prefetch picks its messages from the index.
        const auto replies = call(cmdPrefetch, {"prefetch", kAccount, "INBOX"});
        ASSERT_EQ(replies.size(), 1u);
        // The last case shows that the marker alone is enough: "off" is missing from the reply,
        // and the count is 0 only because the picture is cached by then.
        EXPECT_EQ(replies[0].dump(), c.reply);
    }
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(ReadTest, PrefetchCountsTheUrlsHandedOut) {
    ScopedEnv prefetch("VESK_MAIL_PREFETCH", "1");
    // Replaces the fixture's index. By date the order is 8, 2, 3, 1, which is neither the order of
    // the list nor that of the uids.
    Json index{{"box", "INBOX"},
               {"items", Json::array({item(1, false, false, "2024-01-01T00:00:00Z"),
                                      item(2, false, false, "2024-03-01T00:00:00Z"),
                                      item(3, false, false, "2024-02-01T00:00:00Z"),
                                      item(8, false, false, "2024-04-01T00:00:00Z")})}};
    writeFile(folder() + "/index.json", index.dump());
    storeMessage(1, htmlMessage({picture(4), "http://127.0.0.1:9/gone.png"}));
    storeMessage(2, htmlMessage({}));
    storeMessage(3, htmlMessage({picture(5), picture(6), picture(7), "http://127.0.0.1:9/gone.png"}));
    // uid 8 has no message file: skipped.
    const auto replies = call(cmdPrefetch, {"prefetch", kAccount, "INBOX"});
    ASSERT_EQ(replies.size(), 1u);
    // Message 3 hands out four URLs and message 1 two, which makes 6. The unreachable one counts
    // both times, since each message has a cache of its own.
    EXPECT_EQ(replies[0].dump(), R"({"fetched":6,"ok":true})");
    // Only the four pictures on the test server are hits; the unreachable address is another port.
    EXPECT_EQ(hits.load(), 4);
    EXPECT_TRUE(fileExists(folder() + "/3.files/web/" + pictures::webName(picture(7)) + ".png"));
    EXPECT_FALSE(fileExists(folder() + "/2.files"));  // nothing but pictures is written
}

}  // namespace
}  // namespace vesk::mail
