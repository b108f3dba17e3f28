/*
 * Reduces a text to a set of lower-case words that can be compared with another text's set. Tokens
 * walks the UTF-8 bytes one code point at a time, gathers letters and digits into a run, and
 * passes each finished run to keep, which trims and filters it before inserting. The result is a
 * set, so word order and repeats are lost.
 */
#include <algorithm>
#include <array>

#include <utf8proc.h>

#include "newsleaf/rank/rank.h"

namespace newsleaf::rank {
namespace {

constexpr std::array<std::string_view, 84> kStopWords{
    "the",   "and",    "for",      "that",     "with",    "from",   "this",   "have",   "has",   "had",
    "are",   "was",    "were",     "will",     "would",   "could",  "should", "after",  "before", "over",
    "into",  "about",  "amid",     "says",     "said",    "say",    "new",    "news",   "live",  "update",
    "updates", "latest", "what",   "when",     "where",   "why",    "how",    "who",    "its",   "his",
    "her",   "their",  "they",     "them",     "than",    "then",   "not",    "but",    "you",   "your",
    "out",   "off",    "more",     "most",     "just",    "also",   "been",   "being",  "can",   "may",
    "might", "per",    "via",      "our",      "one",     "two",    "three",  "first",  "last",  "year",
    "years", "day",    "days",     "week",     "world",   "video",  "watch",  "photos", "pictures", "explained",
    "analysis", "opinion", "report", "reports"};

bool isStopWord(std::string_view token)
{
    return std::find(kStopWords.begin(), kStopWords.end(), token) != kStopWords.end();
}

// Marks and punctuation count as separators: "council's" gives "council" and a lone "s", which
// keep then drops for its length.
bool isLetterOrDigit(utf8proc_int32_t c)
{
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
        return true;
    default:
        return false;
    }
}

void keep(std::unordered_set<std::string> &tokens, std::string run)
{
    // Sizes are in bytes. "banks" becomes "bank", while "press" keeps its double s and "news" is
    // too short to be cut.
    if (run.size() > 4 && run.back() == 's' && run[run.size() - 2] != 's')
        run.pop_back();
    // Tested after the trim, so "reports" is looked up as "report".
    if (run.size() > 2 && !isStopWord(run))
        tokens.insert(std::move(run));
}

}  // namespace

std::unordered_set<std::string> Tokens(std::string_view text)
{
    std::unordered_set<std::string> tokens;
    std::string run;
    auto *bytes = reinterpret_cast<const utf8proc_uint8_t *>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        utf8proc_int32_t c;
        auto length = utf8proc_iterate(bytes + i, utf8proc_ssize_t(text.size() - i), &c);
        // The step must be at least one byte, or the loop would never get past a broken sequence.
        if (length <= 0) {
            // A broken byte separates like any other non-letter.
            length = 1;
            c = -1;
        }
        i += std::size_t(length);
        if (c < 0 || !isLetterOrDigit(c)) {
            if (!run.empty())
                keep(tokens, std::exchange(run, {}));
            continue;
        }
        // Per code point, as the case tables map a single character.
        const auto lower = utf8proc_tolower(c);
        // Four bytes hold the longest UTF-8 encoding of a code point.
        std::uint8_t out[4];
        run.append(reinterpret_cast<const char *>(out), std::size_t(utf8proc_encode_char(lower, out)));
    }
    // A text that ends in a word has no separator to flush its last run.
    if (!run.empty())
        keep(tokens, std::move(run));
    return tokens;
}

}  // namespace newsleaf::rank
