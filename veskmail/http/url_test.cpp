#include "veskmail/http/url.h"

#include <gtest/gtest.h>

namespace vesk::http {
namespace {

struct UrlCase {
    const char *url;
    bool accepted;
    const char *host;
    std::uint16_t port;
    const char *shown;
};

TEST(ParseUrl, AcceptsOnlyWebUrlsWithAHostAndShowsThemWithoutSecrets) {
    const UrlCase cases[] = {
        {"https://user:secret@mail.example/inbox?key=1#top", true, "mail.example", 443, "https://mail.example/inbox"},
        {"http://[::1]:8080/a", true, "::1", 8080, "http://[::1]:8080/a"},
        {"ftp://files.example/", false, "", 0, ""},
        {"http://:8080/", false, "", 0, ""},
        // Hosts that decode to a control character or a space name no server.
        {"http:/%7F57FFFFt", false, "", 0, ""},
        {"http://a%20b/", false, "", 0, ""},
        {"http://a%0Ab/", false, "", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = parseUrl(c.url);
        ASSERT_EQ(parsed.ok(), c.accepted);
        if (!c.accepted) {
            continue;
        }
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->withoutQuery, c.shown);
        const auto again = parseUrl(parsed->withoutQuery);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->host, parsed->host);
    }
}

}  // namespace
}  // namespace vesk::http
