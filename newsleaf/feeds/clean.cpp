/*
 * Makes feed text plain and shortens it. Clean decodes character references, drops tags, decodes
 * again, collapses white space and cuts a closing invitation to read on. Shorten limits a text to
 * a number of characters, preferring to end at a sentence mark, then at a word.
 */
#include <re2/re2.h>

#include "newsleaf/feeds/feeds.h"
#include "newsleaf/feeds/text.h"

namespace newsleaf::feeds {
namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string replaceTags(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto open = text.find('<', i);
        // A bracket that is never closed is no tag: the rest of the text is kept as it is.
        const auto close = open == std::string_view::npos ? open : text.find('>', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        // The space keeps the words of adjoining paragraphs apart; collapseSpace later merges any
        // surplus.
        out.push_back(' ');
        i = close + 1;
    }
    return out;
}

std::string collapseSpace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (!isAsciiSpace(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        while (i < text.size() && isAsciiSpace(text[i]))
            ++i;
        out.push_back(' ');
    }
    return out;
}

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx), that is one per character.
std::size_t codePointCount(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (std::uint8_t(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

std::string Clean(std::string_view text)
{
    static const RE2 trailer(R"((?i)\s*(continue reading|read more|read the full (story|article))\s*(\.\.\.|…)?\s*$)");
    // The first decoding turns escaped markup into tags for replaceTags to remove, the second
    // resolves what was escaped twice.
    std::string out = collapseSpace(internal::decodeReferences(replaceTags(internal::decodeReferences(text))));
    RE2::Replace(&out, trailer, "");
    return std::string(internal::trimSpace(out));
}

std::string Shorten(std::string_view text, std::size_t n)
{
    if (codePointCount(text) <= n)
        return std::string(text);
    std::size_t cut = 0;
    for (std::size_t kept = 0; cut < text.size(); ++cut) {
        // Stops on the first byte of character n + 1, so no UTF-8 sequence is split.
        if ((std::uint8_t(text[cut]) & 0xC0) != 0x80 && kept++ == n)
            break;
    }
    std::string_view shortened = text.substr(0, cut);
    const auto mark = shortened.find_last_of(".!?");
    // With n = 12, the mark in "Yes! and then some" sits at byte 3, not past 6, so the cut falls
    // to the last space instead.
    if (mark != std::string_view::npos && mark > n / 2)
        return std::string(shortened.substr(0, mark + 1));
    const auto space = shortened.rfind(' ');
    if (space != std::string_view::npos && space > 0)
        shortened = shortened.substr(0, space);
    const auto last = shortened.find_last_not_of(" ,;:-");
    shortened = last == std::string_view::npos ? std::string_view() : shortened.substr(0, last + 1);
    return std::string(shortened) + "…";
}

}  // namespace newsleaf::feeds
