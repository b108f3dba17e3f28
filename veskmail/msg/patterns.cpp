#include "veskmail/msg/patterns.h"

namespace vesk::msg::internal {

namespace {

// Bytes, not UTF-8: every pattern is anchored on ASCII, and a byte that is
// not UTF-8 must not stop ".", "[^>]" and the like the way it would in UTF-8 mode.
RE2::Options bytes() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

}  // namespace

const Patterns &patterns() {
    static const Patterns p{
        RE2(R"re((?is)<head\b.*?</head\s*>)re", bytes()),
        RE2(R"re((?is)<style\b.*?</style\s*>)re", bytes()),
        RE2(R"re((?is)<script\b.*?</script\s*>)re", bytes()),
        RE2(R"re((?s)<!--.*?-->)re", bytes()),
        RE2(R"re((?is)<(?:div|span|p|td)\b[^>]*style\s*=\s*["'][^"']*)re"
            R"re((?:display\s*:\s*none|max-height\s*:\s*0|font-size\s*:\s*0|mso-hide\s*:\s*all))re"
            R"re([^"']*["'][^>]*>.*?</(?:div|span|p|td)\s*>)re",
            bytes()),

        RE2(R"re((?is)<img\b[^>]*>)re", bytes()),
        RE2(R"re((?is)\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re", bytes()),
        RE2(R"re((?is)\balt\s*=\s*(?:"([^"]*)"|'([^']*)'))re", bytes()),
        RE2(R"re((?is)\bwidth\s*=\s*["']?\s*(\d+))re", bytes()),
        RE2(R"re((?is)\bheight\s*=\s*["']?\s*(\d+))re", bytes()),

        RE2(R"re((?is)<(/?)(table|tbody|thead|tfoot|tr|td|th)\b([^>]*)>)re", bytes()),
        RE2(R"re((?s)<(/?)([a-zA-Z][a-zA-Z0-9]*)\b([^>]*)>)re", bytes()),

        RE2(R"re((?is)\bstyle\s*=\s*(?:"([^"]*)"|'([^']*)'))re", bytes()),
        RE2(R"re((?is)\b(color\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re", bytes()),
        RE2(R"re((?is)\bbgcolor\s*=\s*["']?\s*([#\w]+))re", bytes()),
        RE2(R"re((?i)(^|[;\s])color\s*:\s*([^;!]+))re", bytes()),
        RE2(R"re((?i)(^|[;\s])background(-color)?\s*:\s*([^;!]+))re", bytes()),
        RE2(R"re((?i)rgba?\(\s*([\d.]+)%?\s*[, ]\s*([\d.]+)%?\s*[, ]\s*([\d.]+)%?\s*(?:[,/]\s*([\d.]+)\s*)?\))re", bytes()),
        RE2(R"re(#([0-9a-fA-F]{3,8})\b)re", bytes()),

        RE2(R"re((?i)<(br|/p|/div|/tr|/h[1-6]|/li|/table)\b[^>]*>)re", bytes()),
        RE2(R"re((?s)<[^>]*>)re", bytes()),
        RE2(R"re(\n[ \t]*\n\s*)re", bytes()),

        RE2(R"re((?is)</?(?:link|base|meta|iframe|frame|frameset|object|embed|applet|audio|video|source|track)\b[^>]*>)re",
            bytes()),
        RE2(R"re((?is)\s+(?:background|src|srcset|poster|lowsrc|dynsrc)\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))re", bytes()),
        RE2(R"re((?is)(^|;)[^;]*\burl\s*\([^)]*\)?[^;]*)re", bytes()),
    };
    return p;
}

std::string_view alternative(const Groups &groups, std::initializer_list<int> choices) {
    for (int g : choices)
        if (groups[static_cast<std::size_t>(g)].data())
            return groups[static_cast<std::size_t>(g)];
    return {};
}

std::string removeAll(std::string_view text, const RE2 &re) {
    return replaceEach(text, re, [](std::string &, const Groups &) {});
}

bool findFirst(std::string_view text, const RE2 &re, Groups &groups) {
    int count = re.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> found(static_cast<std::size_t>(count));
    if (!re.Match(text, 0, text.size(), RE2::UNANCHORED, found.data(), count))
        return false;
    groups.assign(static_cast<std::size_t>(count), {});
    for (int g = 0; g < count; ++g)
        if (found[g].data())
            groups[g] = std::string_view(found[g].data(), found[g].size());
    return true;
}

}  // namespace vesk::msg::internal
