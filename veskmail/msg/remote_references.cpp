// The reader's view must not reach the network: only the pictures the engine
// fetched itself, under its own rules, may be shown.

#include "veskmail/msg/cleaning.h"
#include "veskmail/msg/html_escape.h"
#include "veskmail/msg/patterns.h"

namespace vesk::msg::internal {

namespace {

// The url(...) values of style attributes removed. The view reads a value
// with its character references undone, so the search does too ("url&#40;"
// is "url("), and a changed value is written back escaped. Every style
// attribute counts, quoted or bare, whichever one a view would take.
std::string withoutCssUrls(std::string_view attributes) {
    const Patterns &p = patterns();
    return replaceEach(attributes, p.anyStyleAttr, [&](std::string &out, const Groups &g) {
        std::string_view value = alternative(g, {1, 2, 3});
        std::string css = htmlUnescape(value);
        std::string cleaned = removeAll(css, p.cssUrl);
        if (cleaned == css) {
            out += g[0];
            return;
        }
        std::size_t at = static_cast<std::size_t>(value.data() - g[0].data());
        out.append(g[0].substr(0, at)).append(htmlEscape(cleaned)).append(g[0].substr(at + value.size()));
    });
}

}  // namespace

std::string withoutRemoteReferences(std::string_view html) {
    const Patterns &p = patterns();
    std::string out = removeAll(html, p.remoteElement);
    return replaceEach(out, p.element, [&](std::string &result, const Groups &g) {
        // Only an attribute with a value can load anything.
        if (asciiLower(g[2]) == "img" || g[3].find('=') == std::string_view::npos) {
            result += g[0];
            return;
        }
        std::string attributes = withoutCssUrls(removeAll(g[3], p.remoteAttr));
        result += '<';
        result += g[1];
        result += g[2];
        result += attributes;
        result += '>';
    });
}

}  // namespace vesk::msg::internal
