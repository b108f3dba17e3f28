/*
 * Holds the regular expressions of the HTML cleaning and the helpers that run them. matchFrom
 * turns an RE2 match into Groups, and findFirst, removeAll and the header's replaceEach are built
 * on it. The groups are views into the searched text, so that text must outlive them.
 */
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

// Built on the first call and shared from then on. The entries fill the fields of Patterns by
// position and all have the same type, so two entries in the wrong order would still compile: a
// new pattern must go at the same place in both lists.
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
        RE2(R"re((?is)\bstyle\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re", bytes()),
        RE2(R"re((?is)\burl\s*\((?:\s*"[^"]*"|\s*'[^']*'|[^)]*)\)?)re", bytes()),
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

// Passes the start as an offset instead of cutting the text, so \b and ^ still see what comes
// before it, and replaceEach can work out positions from the returned pointers. A pattern may have
// at most kMaxGroups - 1 groups, or count would run past the array. Without a match the groups
// keep their old content.
bool matchFrom(std::string_view text, std::size_t from, const RE2 &re, Groups &groups) {
    re2::StringPiece found[kMaxGroups];
    int count = re.NumberOfCapturingGroups() + 1;
    if (!re.Match(text, from, text.size(), RE2::UNANCHORED, found, count))
        return false;
    // Slots beyond the pattern's own groups are cleared too, so nothing from an earlier match is
    // left when the same Groups is used again.
    for (int g = 0; g < kMaxGroups; ++g)
        groups[g] = g < count && found[g].data() ? std::string_view(found[g].data(), found[g].size()) : std::string_view();
    return true;
}

bool findFirst(std::string_view text, const RE2 &re, Groups &groups) { return matchFrom(text, 0, re, groups); }

// Changes only A to Z, whatever the locale, and leaves the bytes of UTF-8 letters as they are.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace vesk::msg::internal
