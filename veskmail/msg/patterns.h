#pragma once
// The patterns of the HTML cleaning, compiled once, and the loop that
// rewrites every match of one of them.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace vesk::msg::internal {

struct Patterns {
    RE2 head, style, script, comment, hidden;
    RE2 picture, src, alt, width, height;
    RE2 table, element;
    RE2 styleAttr, colourAttr, bgcolourAttr, cssColour, cssBackground, rgb, hex;
    RE2 blockEnd, anyTag, blankRun;
    // What a rich-text view would load from the network by itself.
    RE2 remoteElement, remoteAttr, cssUrl;
};
const Patterns &patterns();

// One match: group 0 is the whole match, unmatched groups are empty.
using Groups = std::vector<std::string_view>;

// Every non-overlapping match from left to right replaced by what fn
// appends to the output (fn(out, groups)).
template <typename Fn>
std::string replaceEach(std::string_view text, const RE2 &re, Fn &&fn) {
    int count = re.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> found(static_cast<std::size_t>(count));
    Groups groups(static_cast<std::size_t>(count));
    std::string out;
    std::size_t copied = 0, from = 0;
    while (from <= text.size() &&
           re.Match(text, from, text.size(), RE2::UNANCHORED, found.data(), count)) {
        for (int g = 0; g < count; ++g)
            groups[g] = found[g].data() ? std::string_view(found[g].data(), found[g].size()) : std::string_view();
        std::size_t start = static_cast<std::size_t>(found[0].data() - text.data());
        std::size_t end = start + found[0].size();
        out.append(text.substr(copied, start - copied));
        fn(out, groups);
        copied = end;
        from = end > start ? end : end + 1;
    }
    out.append(text.substr(copied));
    return out;
}

// The one of a choice of alternative groups that took part in the match
// (a quoted or a bare value); empty when none did.
std::string_view alternative(const Groups &groups, std::initializer_list<int> choices);

// Every match removed.
std::string removeAll(std::string_view text, const RE2 &re);
// The groups of the first match, or nothing.
bool findFirst(std::string_view text, const RE2 &re, Groups &groups);

}  // namespace vesk::msg::internal
