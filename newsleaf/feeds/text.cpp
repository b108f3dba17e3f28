/*
 * Decodes HTML character references and trims Unicode white space in UTF-8 text. decodeReferences
 * copies its input and, at each "&", tries a numeric reference or a name looked up through
 * findEntity in a sorted table; whatever it recognises is written by appendUtf8. Numeric
 * references in the windows-1252 range go through windows1252C1 first. trimSpace works on views
 * and leaves the bytes as they are.
 */
#include "newsleaf/feeds/text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <utf8proc.h>

namespace newsleaf::feeds::internal {
namespace {

struct NamedEntity {
    const char *name;
    std::uint32_t first;
    std::uint32_t second;
};

// Must stay sorted by name in byte order, because findEntity does a binary search. Names that end
// in ";" carry it as part of the name.
constexpr NamedEntity kEntities[] = {
#include "newsleaf/feeds/html_entities.inc"
};

// windows-1252 at 0x80-0x9F; its five unassigned bytes keep their C1 numbers.
constexpr std::array<char16_t, 32> kWindows1252{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "&#..." at the start of text: the code point and the length consumed.
std::optional<std::pair<char32_t, std::size_t>> numericReference(std::string_view text)
{
    // Starts past "&#", which the caller has already checked.
    std::size_t i = 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    const std::size_t digitsStart = i;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Capped one past the last code point, so a long run of digits can't overflow. Once there
        // the value stays there and ends as U+FFFD below.
        value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + digit, 0x110000);
    }
    if (i == digitsStart)
        return std::nullopt;
    if (i < text.size() && text[i] == ';')
        ++i;
    char32_t codePoint = char32_t(value);
    // "&#147;" is 0x93, which becomes the quotation mark U+201C.
    if (codePoint >= 0x80 && codePoint <= 0x9F)
        codePoint = windows1252C1(std::uint8_t(codePoint));
    else if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = 0xFFFD;
    return std::pair{codePoint, i};
}

}  // namespace

char32_t windows1252C1(std::uint8_t byte)
{
    // The byte must lie in 0x80 to 0x9F; any other would index outside the 32 entries.
    return kWindows1252[byte - 0x80];
}

void appendUtf8(std::string &out, char32_t codePoint)
{
    std::uint8_t bytes[4];
    const auto length = utf8proc_encode_char(utf8proc_int32_t(codePoint), bytes);
    out.append(reinterpret_cast<const char *>(bytes), std::size_t(length));
}

bool isSpace(char32_t c)
{
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0)
        return true;
    if (c < 0x80)
        return false;
    const auto category = utf8proc_category(utf8proc_int32_t(c));
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

// The result points into the caller's buffer and lives no longer than it. Bytes that aren't valid
// UTF-8 count as text and stop the trimming.
std::string_view trimSpace(std::string_view text)
{
    auto *bytes = reinterpret_cast<const utf8proc_uint8_t *>(text.data());
    std::size_t start = 0;
    while (start < text.size()) {
        utf8proc_int32_t c;
        const auto length = utf8proc_iterate(bytes + start, utf8proc_ssize_t(text.size() - start), &c);
        if (length <= 0 || !isSpace(char32_t(c)))
            break;
        start += std::size_t(length);
    }
    std::size_t end = text.size();
    while (end > start) {
        // Steps back over continuation bytes to the start of the last character: a no-break space
        // is C2 A0, so begin moves from A0 to C2.
        std::size_t begin = end - 1;
        while (begin > start && (std::uint8_t(text[begin]) & 0xC0) == 0x80)
            --begin;
        utf8proc_int32_t c;
        const auto length = utf8proc_iterate(bytes + begin, utf8proc_ssize_t(end - begin), &c);
        // The character has to fill the whole span; otherwise stray continuation bytes after a
        // space would be cut off with it.
        if (length <= 0 || std::size_t(length) != end - begin || !isSpace(char32_t(c)))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::optional<Entity> findEntity(std::string_view name)
{
    const auto *end = std::end(kEntities);
    const auto *found = std::lower_bound(std::begin(kEntities), end, name,
                                         [](const NamedEntity &e, std::string_view n) { return std::string_view(e.name) < n; });
    if (found == end || std::string_view(found->name) != name)
        return std::nullopt;
    return Entity{found->first, found->second};
}

std::string decodeReferences(std::string_view text)
{
    // The longest name in the table, so a run of letters is cut off there.
    constexpr std::size_t maxName = 32;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        i = amp + 1;
        const std::string_view rest = text.substr(amp);
        if (rest.size() > 1 && rest[1] == '#') {
            if (auto numeric = numericReference(rest)) {
                appendUtf8(out, numeric->first);
                i = amp + numeric->second;
                continue;
            }
            // No digits followed: only the "&" is written, and the "#" is copied as plain text in
            // the next round.
            out.push_back('&');
            continue;
        }
        // Counts the "&" too, so the name has run - 1 letters. For "&amp;" run is 4, substr(1,
        // run) is "amp;" with its semicolon, and reading goes on at amp + 5.
        std::size_t run = 1;
        while (run < rest.size() && run <= maxName && isAsciiAlnum(rest[run]))
            ++run;
        bool decoded = false;
        if (run < rest.size() && rest[run] == ';') {
            if (auto entity = findEntity(rest.substr(1, run))) {
                appendUtf8(out, entity->first);
                if (entity->second)
                    appendUtf8(out, entity->second);
                i = amp + run + 1;
                decoded = true;
            }
        }
        // Legacy names may stand without their ";": the longest such prefix.
        for (std::size_t length = run - 1; !decoded && length >= 2; --length) {
            // For "&ampx" the lengths 4 and 3 are tried: "ampx" fails, "amp" matches, and the "x"
            // is left as text.
            if (auto entity = findEntity(rest.substr(1, length))) {
                appendUtf8(out, entity->first);
                if (entity->second)
                    appendUtf8(out, entity->second);
                i = amp + 1 + length;
                decoded = true;
            }
        }
        if (!decoded)
            out.push_back('&');
    }
    return out;
}

}  // namespace newsleaf::feeds::internal
