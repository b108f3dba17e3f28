#pragma once
// The patterns of the HTML cleaning, compiled once, and the loop that
// rewrites every match of one of them.

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace vesk::msg::internal {

struct Patterns {
    RE2 head, style, script, comment, hidden;
    RE2 picture, src, alt, width, height;
    RE2 table, element;
    RE2 styleAttr, colourAttr, bgcolourAttr, cssColour, cssBackground, rgb, hex;
    RE2 blockEnd, anyTag, blankRun;
    // What a rich-text view would load from the network by itself.
    RE2 remoteElement, remoteAttr, anyStyleAttr, cssUrl;
};
const Patterns &patterns();

// One match: group 0 is the whole match, groups that took no part are
// empty with a null data(). No pattern here has more than kMaxGroups - 1 groups.
constexpr int kMaxGroups = 6;
using Groups = std::array<std::string_view, kMaxGroups>;

bool matchFrom(std::string_view text, std::size_t from, const RE2 &re, Groups &groups);

// Every non-overlapping match from left to right replaced by what fn
// appends to the output (fn(out, groups)).
template <typename Fn>
std::string replaceEach(std::string_view text, const RE2 &re, Fn &&fn) {
    Groups groups;
    std::string out;
    std::size_t copied = 0, from = 0;
    while (from <= text.size() && matchFrom(text, from, re, groups)) {
        std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
        std::size_t end = start + groups[0].size();
        out.append(text.substr(copied, start - copied));
        fn(out, groups);
        copied = end;
        from = end > start ? end : end + 1;
    }
    out.append(text.substr(copied));
    return out;
}

// Names of elements, which the patterns allow in ASCII only.
std::string asciiLower(std::string_view text);

// The one of a choice of alternative groups that took part in the match
// (a quoted or a bare value); empty when none did.
std::string_view alternative(const Groups &groups, std::initializer_list<int> choices);

// Every match removed.
std::string removeAll(std::string_view text, const RE2 &re);
// The groups of the first match, or nothing.
bool findFirst(std::string_view text, const RE2 &re, Groups &groups);

}  // namespace vesk::msg::internal
