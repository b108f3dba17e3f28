// Pictures: the reader shows local files only, at a width the panel can take.

#include <set>

#include "veskmail/base/text.h"
#include "veskmail/msg/clean.h"
#include "veskmail/msg/cleaning.h"
#include "veskmail/msg/html_escape.h"
#include "veskmail/msg/patterns.h"

namespace vesk::msg {

namespace internal {

namespace {

constexpr std::int64_t kPanelWidth = 600;
constexpr int kInlineWidth = 560;

// Nothing when the tag has no src, but an empty view for src="".
std::optional<std::string_view> source(std::string_view tag) {
    Groups g;
    if (!findFirst(tag, patterns().src, g))
        return std::nullopt;
    return alternative(g, {1, 2, 3});
}

// The digits of the first such attribute; values past any real size saturate.
std::optional<std::int64_t> number(std::string_view tag, const RE2 &attribute, std::string_view *digits = nullptr) {
    Groups g;
    if (!findFirst(tag, attribute, g))
        return std::nullopt;
    if (digits)
        *digits = g[1];
    // Capped after every digit, so n * 10 + 9 stays near 10^13 and cannot overflow, however many
    // digits the tag holds.
    std::int64_t n = 0;
    for (char c : g[1])
        n = std::min<std::int64_t>(n * 10 + (c - '0'), 1'000'000'000'000);
    return n;
}

// WebImageURLs and replacement() must build the key in the same way, or a fetched picture is not
// found again. An address written with &amp; is asked for, and looked up, with a plain &.
std::string lookupKey(std::string_view value) { return htmlUnescape(base::trimSpace(value)); }

// Tries in turn the fetched web picture, the inline file the message brought along and the
// alternative text; when none applies, the tag disappears.
std::string replacement(std::string_view tag, const std::vector<File> &files,
                        const std::map<std::string, WebImage> &images) {
    std::string_view value = source(tag).value_or(std::string_view());
    auto image = images.find(lookupKey(value));
    if (image != images.end() && !image->second.Path.empty()) {
        std::int64_t w = image->second.W, h = image->second.H;
        // The height is scaled before w changes, because the old w is the divisor. A 1200 by 800
        // picture with width="900" first becomes 900 by 600 and then, being wider than the panel,
        // 600 by 400. A width of 3 or less, or one not below the real width, is ignored.
        if (auto n = number(tag, patterns().width); n && *n > 3 && *n < w) {
            h = h * *n / w;
            w = *n;
        }
        if (w > kPanelWidth) {
            h = h * kPanelWidth / w;
            w = kPanelWidth;
        }
        return "<img src=\"file://" + htmlEscape(image->second.Path) + "\" width=\"" + std::to_string(w) +
               "\" height=\"" + std::to_string(h) + "\">";
    }
    if (value.size() >= 4 && base::toLower(value.substr(0, 4)) == "cid:") {
        // The "|" closes the id, so cid:a does not match a file stored under cid:ab. This relies
        // on the names still having the prefix that ParseWeb cuts off after the cleaning.
        std::string prefix = "cid:" + std::string(value.substr(4)) + "|";
        for (const File &file : files)
            if (file.name.starts_with(prefix) && !file.path.empty() && file.type.starts_with("image/"))
                return "<br><img src=\"file://" + htmlEscape(file.path) + "\" width=\"" +
                       std::to_string(kInlineWidth) + "\"><br>";
    }
    Groups alt;
    if (findFirst(tag, patterns().alt, alt))
        if (std::string_view text = base::trimSpace(alternative(alt, {1, 2})); !text.empty())
            return "[" + std::string(text) + "]";
    return {};
}

}  // namespace

// One side given as a single digit from 0 to 3 is enough, whatever the other side is. WebImageURLs
// leaves such pictures out, so they end as their alternative text or nothing, unless another tag
// asks for the same address.
bool tiny(std::string_view tag) {
    for (const RE2 *attribute : {&patterns().width, &patterns().height}) {
        std::string_view digits;
        if (number(tag, *attribute, &digits) && digits.size() == 1 && digits[0] <= '3')
            return true;
    }
    return false;
}

std::string replacePictures(std::string_view html, const std::vector<File> &files,
                            const std::map<std::string, WebImage> &images) {
    return replaceEach(html, patterns().picture,
                       [&](std::string &out, const Groups &g) { out += replacement(g[0], files, images); });
}

}  // namespace internal

std::vector<std::string> WebImageURLs(std::string_view html) {
    using namespace internal;
    std::vector<std::string> urls;
    std::set<std::string> seen;
    // replaceEach serves just as the loop over the tags here; the text it builds is thrown away.
    replaceEach(html, patterns().picture, [&](std::string &, const Groups &g) {
        auto value = source(g[0]);
        if (!value || tiny(g[0]))
            return;
        std::string url = lookupKey(*value);
        std::string lower = base::toLower(url);
        // The scheme is compared in lower case, but the address is kept as written. The insert
        // comes last so that only web addresses enter the set; it drops repeats while the list
        // keeps the order of first appearance.
        if ((lower.starts_with("https://") || lower.starts_with("http://")) && seen.insert(url).second)
            urls.push_back(std::move(url));
    });
    return urls;
}

}  // namespace vesk::msg
