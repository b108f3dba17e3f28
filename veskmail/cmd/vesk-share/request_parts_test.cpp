/*
 * Checks the request helpers with small tables of input and expected result, most of them edge
 * cases such as broken escapes, missing names and near matches. No server is needed, since the
 * functions work on plain strings.
 */
#include "veskmail/cmd/vesk-share/request_parts.h"

#include <gtest/gtest.h>

namespace vesk::share {
namespace {

TEST(FormValue, DecodesTheFirstMatchingField) {
    // "+12%334+" must come out as " 1234 ": each plus becomes a space, %33 becomes 3, and the
    // spaces stay, because trimming is left to the caller. The later pin=9 must not win.
    const struct {
        const char *body, *want;
    } cases[] = {
        {"pin=1234", "1234"}, {"a=1&pin=+12%334+&pin=9", " 1234 "}, {"pin", ""}, {"pi=1", ""},
        {"pin=%4", "%4"},     {"pin=%zz1", "%zz1"},                 {"p%69n=7", "7"}, {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(formValue(c.body, "pin"), c.want) << c.body;
}

TEST(CookieValue, FindsTheNamedCookie) {
    // "xvkshare" must not match by its ending, and a bare "vkshare" counts as no cookie.
    const struct {
        const char *header;
        std::optional<std::string> want;
    } cases[] = {
        {"vkshare=abc", "abc"},
        {"theme=dark; vkshare=abc; x=1", "abc"},
        {"xvkshare=1; vkshare = \"q\"", "q"},
        {"vkshare", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(cookieValue(c.header, "vkshare"), c.want) << c.header;
}

TEST(HttpDate, RoundTripsAndRefusesOtherForms) {
    EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), std::optional<std::time_t>(784111777));
    // The first two are the older date forms known to HTTP; the next two have the right length but
    // a bad month or hour.
    for (const char *bad : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nox 1994 08:49:37 GMT",
                            "Sun, 06 Nov 1994 25:49:37 GMT", ""})
        EXPECT_EQ(parseHttpDate(bad), std::nullopt) << bad;
}

TEST(OriginAllowed, AcceptsOnlyThisHost) {
    // An origin without the port is another origin, so it is refused too.
    const struct {
        const char *origin;
        bool want;
    } cases[] = {
        {"", true}, {"null", true}, {"http://10.11.99.1:8090", true}, {"https://10.11.99.1:8090", true},
        {"http://10.11.99.1", false}, {"http://evil.example", false}, {"http://x10.11.99.1:8090", false},
    };
    for (const auto &c : cases) EXPECT_EQ(originAllowed(c.origin, "10.11.99.1:8090"), c.want) << c.origin;
}

TEST(HtmlEscape, EscapesMarkup) { EXPECT_EQ(htmlEscape("<a href=\"x\">'&"), "&lt;a href=&#34;x&#34;&gt;&#39;&amp;"); }

}  // namespace
}  // namespace vesk::share
