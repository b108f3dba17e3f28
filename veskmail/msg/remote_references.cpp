// The reader's view must not reach the network: only the pictures the engine
// fetched itself, under its own rules, may be shown.

#include "veskmail/base/text.h"
#include "veskmail/msg/cleaning.h"
#include "veskmail/msg/patterns.h"

namespace vesk::msg::internal {

namespace {

std::string withoutCssUrls(std::string_view tag) {
    const Patterns &p = patterns();
    Groups style;
    if (!findFirst(tag, p.styleAttr, style))
        return std::string(tag);
    std::string_view value = alternative(style, {1, 2});
    std::string cleaned = replaceEach(value, p.cssUrl, [](std::string &out, const Groups &g) { out += g[1]; });
    if (cleaned == value)
        return std::string(tag);
    std::size_t at = static_cast<std::size_t>(value.data() - tag.data());
    std::string out(tag);
    out.replace(at, value.size(), cleaned);
    return out;
}

}  // namespace

std::string withoutRemoteReferences(std::string_view html) {
    const Patterns &p = patterns();
    std::string out = removeAll(html, p.remoteElement);
    return replaceEach(out, p.element, [&](std::string &result, const Groups &g) {
        if (base::toLower(g[2]) == "img") {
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
