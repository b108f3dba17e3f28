// Every source fetched at once from loopback servers: each kind of feed, the
// failing sources in the error map, bodies cut at the limit, redirects, and a
// source named by host name resolved through the name-server override.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "newsleaf/dnsfix/dnsfix.h"
#include "newsleaf/feeds/feeds.h"
#include "testing/refusing_port.h"
#include "testing/test_support.h"
#include "veskmail/dnsfix/fake_name_server.h"
#include "veskmail/dnsfix/resolver.h"
#include "veskmail/http/testkit/local_server.h"

namespace newsleaf::feeds {
namespace {

using vesk::base::Context;
using vesk::dnsfix::testing::FakeNameServer;
using vesk::http::testing::httpServer;

// Numbers the items from 1, so ("Rss", 3) gives the titles "Rss 1" to "Rss 3". The arguments go in
// unescaped and must hold no markup; padding only makes an item bigger.
std::string rssItems(const std::string &prefix, int count, const std::string &padding = "")
{
    std::string items;
    for (int i = 1; i <= count; ++i)
        items += "<item><title>" + prefix + " " + std::to_string(i) + "</title><link>https://n.test/" + prefix + "/" +
                 std::to_string(i) + "</link><description>" + padding + "</description></item>\n";
    return items;
}

// Binds the media prefix to a URI containing "mrss", the mark by which the parser tells media
// titles and links from the feed's own.
std::string rss(const std::string &items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\"><channel>" + items +
           "</channel></rss>";
}

// Sources finish in no fixed order, so the tests filter by name instead of comparing the whole
// item list.
std::vector<std::string> titlesOf(const std::vector<Item> &items, const std::string &source)
{
    std::vector<std::string> titles;
    for (const auto &item : items)
        if (item.Source == source)
            titles.push_back(item.Title);
    return titles;
}

// SetUp gives each kind of feed or failure its own path on one loopback server, and a test picks
// its sources from them with at().
class FetchAllTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto &routes = server->routes();
        // Each handler owns its body, because requests arrive after the locals of SetUp are gone.
        // The type is kept as a bare pointer, so it must be a string literal.
        const auto serve = [&routes](const std::string &path, std::string body, const char *type) {
            routes.Get(path, [body = std::move(body), type](const httplib::Request &, httplib::Response &response) {
                response.set_content(body, type);
            });
        };
        serve("/rss", rss(rssItems("Rss", 3)), "application/rss+xml");
        // The self link comes first on purpose of the order: the entry's address has to come from
        // the second link, which has no rel.
        serve("/atom",
              R"(<feed xmlns="http://www.w3.org/2005/Atom"><entry><title>Atom 1</title><link rel="self" href="https://a.test/self"/><link href="https://a.test/1"/></entry></feed>)",
              "application/atom+xml");
        serve("/rdf",
              R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"><item><title>Rdf 1</title><link>https://r.test/1</link></item></rdf:RDF>)",
              "application/rdf+xml");
        serve("/media",
              rss(R"(<item><title>Media 1</title><link>https://m.test/1</link><media:thumbnail url="https://m.test/t.jpg"/></item>)"),
              "application/rss+xml");
        // Bytes 93 and 94 are the curly quotes of windows-1252 and are not valid UTF-8 on their
        // own, so the title comes out right only if the declared encoding is honoured.
        serve("/cp1252",
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" +
                  rss("<item><title>\x93Quoted\x94</title><link>https://w.test/1</link></item>"),
              "text/xml");
        const std::string whole = rss(rssItems("Cut", 10));
        // Twelve characters on from the match, the text ends in "<title>Cut 1": the tenth item is
        // open in the middle of its title, and the nine before it are closed.
        serve("/cut", whole.substr(0, whole.find("<title>Cut 10") + 12), "text/xml");
        serve("/empty", rss(""), "text/xml");
        serve("/words", "not a feed at all", "text/plain");
        // The body holds a readable item, so the error expected for this source can only come from
        // the status.
        routes.Get("/broken", [](const httplib::Request &, httplib::Response &response) {
            response.status = 500;
            response.set_content("<rss><channel>" + rssItems("Never", 1) + "</channel></rss>", "text/xml");
        });
        routes.Get("/moved", [this](const httplib::Request &, httplib::Response &response) {
            response.set_redirect(server->url("http", "/rss"), 302);
        });
        // Handlers run on the server's side of the connection, so what they saw is passed to the
        // test under the lock.
        routes.Get("/headers", [this](const httplib::Request &request, httplib::Response &response) {
            {
                const std::lock_guard guard(seenLock);
                seenAgent = request.get_header_value("User-Agent");
                seenAccept = request.get_header_value("Accept");
            }
            response.set_content(rss(rssItems("Headers", 1)), "text/xml");
        });
        // 9 MiB of items: those past 8 MiB are cut off with the body.
        const std::string padding(1000, 'x');
        std::string big;
        int count = 0;
        // Length of everything that rss() puts before the first item, needed to turn a position in
        // the item text into a position in the body.
        const std::size_t head = rss("").find("</channel>");
        while (big.size() < 9u * 1024 * 1024) {
            big += rssItems("Big" + std::to_string(++count), 1, padding);
            // An item counts when the body up to its end still fits the limit. The item that
            // straddles the limit and those after it are left out.
            if (head + big.size() <= kMaxFeedBytes)
                ++itemsWithinLimit;
        }
        bigItems = count;
        serve("/big", rss(big), "text/xml");
    }

    Source at(const std::string &name, const std::string &path) { return {name, server->url("http", path)}; }

    std::unique_ptr<vesk::http::testing::LocalServer> server = httpServer();
    // Guards seenAgent and seenAccept, which the /headers handler writes and the test reads.
    std::mutex seenLock;
    std::string seenAgent, seenAccept;
    int bigItems = 0;
    std::size_t itemsWithinLimit = 0;
};

TEST_F(FetchAllTest, CollectsEverySourcesItemsAndErrors)
{
    vesk::testing::RefusingPort refusing(vesk::testing::RefusingPort::Kind::Tcp);
    // Thirteen sources, of which eight must give items and five must fail, so one call shows that
    // a failing source does not disturb the others.
    const std::vector<Source> sources{
        at("Rss", "/rss"),       at("Atom", "/atom"),     at("Rdf", "/rdf"),         at("Media", "/media"),
        at("Cp1252", "/cp1252"), at("Cut", "/cut"),       at("Broken", "/broken"),   at("Moved", "/moved"),
        at("Missing", "/nope"),  at("Empty", "/empty"),   at("Words", "/words"),     at("Headers", "/headers"),
        {"Refused", "http://" + refusing.address() + "/rss"},
    };
    const auto result = FetchAll(Context(), vesk::http::Client(), sources);

    EXPECT_EQ(titlesOf(result.items, "Rss"), (std::vector<std::string>{"Rss 1", "Rss 2", "Rss 3"}));
    EXPECT_EQ(titlesOf(result.items, "Atom"), (std::vector<std::string>{"Atom 1"}));
    EXPECT_EQ(titlesOf(result.items, "Rdf"), (std::vector<std::string>{"Rdf 1"}));
    // The titles are those of the redirect's target, but the items carry the name of the source
    // that was asked for.
    EXPECT_EQ(titlesOf(result.items, "Moved"), (std::vector<std::string>{"Rss 1", "Rss 2", "Rss 3"}));
    EXPECT_EQ(titlesOf(result.items, "Cp1252"), (std::vector<std::string>{"\u201CQuoted\u201D"}));
    // A syntax error after good items is not reported: the nine closed items are kept, and Cut
    // does not appear among the failed names below.
    EXPECT_EQ(titlesOf(result.items, "Cut").size(), 9u);
    const auto media = std::find_if(result.items.begin(), result.items.end(), [](const Item &i) { return i.Source == "Media"; });
    ASSERT_NE(media, result.items.end());
    EXPECT_EQ(media->Image, "https://m.test/t.jpg");
    // Items of one source stay together, in document order.
    const auto firstRss = std::find_if(result.items.begin(), result.items.end(), [](const Item &i) { return i.Source == "Rss"; });
    ASSERT_LE(firstRss + 3, result.items.end());
    EXPECT_EQ(firstRss[1].Title, "Rss 2");
    EXPECT_EQ(firstRss[2].Title, "Rss 3");

    // Comparing the full set of names catches a source that failed unexpectedly as well as one
    // that should have failed.
    std::set<std::string> failed;
    for (const auto &[name, error] : result.errors)
        failed.insert(name);
    EXPECT_EQ(failed, (std::set<std::string>{"Broken", "Missing", "Empty", "Words", "Refused"}));
    EXPECT_EQ(result.errors.at("Broken").message(), "HTTP 500");
    EXPECT_EQ(result.errors.at("Missing").message(), "HTTP 404");
    // This document is well formed and merely has no items, unlike Words, which fails as XML. The
    // two must stay distinguishable by their message.
    EXPECT_EQ(result.errors.at("Empty").message(), "no items in feed");
    EXPECT_NE(result.errors.at("Words").message().find("XML syntax error"), std::string::npos);
    EXPECT_NE(result.errors.at("Refused").message().find("refused"), std::string::npos)
        << result.errors.at("Refused").message();

    const std::lock_guard guard(seenLock);
    EXPECT_EQ(seenAgent, kUserAgent);
    EXPECT_EQ(seenAccept, kAccept);
}

TEST_F(FetchAllTest, ABodyPastTheLimitIsCutAndItsFirstItemsKept)
{
    // The client's own body limit would fail the feed instead of cutting it.
    const auto result = FetchAll(Context(), vesk::http::Client(), {at("Big", "/big")});
    EXPECT_TRUE(result.errors.empty()) << result.errors.begin()->second.message();
    // Exactly the items that end within the first 8 MiB.
    EXPECT_EQ(result.items.size(), itemsWithinLimit);
    // Keeps the test meaningful: if every item fitted within the limit, the equality above would
    // hold without any cut.
    EXPECT_LT(itemsWithinLimit, std::size_t(bigItems));
}

TEST_F(FetchAllTest, ACanceledContextFailsEverySource)
{
    const Context context;
    // Canceled before the fetch starts, yet both sources must still be entered in the error map
    // rather than silently dropped.
    context.cancel();
    const auto result = FetchAll(context, vesk::http::Client(), {at("Rss", "/rss"), at("Atom", "/atom")});
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.errors.size(), 2u);
}

TEST_F(FetchAllTest, ASourceNamedByHostNameIsResolvedThroughTheOverride)
{
    // The host name is known only to this fake server, which answers with the loopback address
    // where the feed server listens. The variable and the empty file are in place before Install
    // is called.
    FakeNameServer names(FakeNameServer::Mode::Answer);
    names.addA("feeds.example.test", "127.0.0.1");
    vesk::testing::TempDir dir;
    vesk::testing::writeFile(dir.file("resolv.conf"), "");
    vesk::testing::ScopedEnv dns("NEWS_DNS", names.address());
    newsleaf::dnsfix::Install(dir.file("resolv.conf"));
    const auto result = FetchAll(Context(), vesk::http::Client(),
                                 {{"Named", server->url("http", "/rss", "feeds.example.test")}});
    vesk::dnsfix::setResolver(nullptr);
    EXPECT_TRUE(result.errors.empty()) << result.errors.begin()->second.message();
    EXPECT_EQ(titlesOf(result.items, "Named").size(), 3u);
    // Three titles show that the feed was reached; the query count shows that the name went
    // through the fake server on the way.
    EXPECT_GT(names.udpQueries(), 0);
}

}  // namespace
}  // namespace newsleaf::feeds
