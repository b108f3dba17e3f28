/*
 * Writes the five special characters as references, and turns references back into the characters
 * they stand for. Unescaping copies plain text and hands each ampersand to one helper, which
 * appends the decoded characters and reports how many bytes it used. Zero means that no reference
 * starts there, and the ampersand is then copied as it is. Decoded output is not read again, so
 * "&amp;lt;" becomes "&lt;" and no more.
 */
#include "veskmail/msg/html_escape.h"

#include <algorithm>
#include <iterator>

#include "veskmail/msg/utf8.h"

namespace vesk::msg::internal {

namespace {

struct Entity {
    const char *name;
    char32_t first, second;
};

constexpr Entity kEntities[] = {
#include "veskmail/msg/html_entities.inc"
};
// Bounds the prefix search for names without a semicolon; a longer name of that kind in the table
// would not be found before further letters.
constexpr std::size_t kLongestLegacyName = 6;

// A binary search, so the table must stay sorted by name in byte order. Names are compared whole,
// with the semicolon if there is one.
const Entity *findEntity(std::string_view name) {
    auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                               [](const Entity &e, std::string_view n) { return std::string_view(e.name) < n; });
    if (it == std::end(kEntities) || std::string_view(it->name) != name)
        return nullptr;
    return it;
}

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The reference at text[at] ("&"): appends its characters and returns how
// many bytes it took; 0 when it is none.
std::size_t reference(std::string_view text, std::size_t at, std::string &out) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex)
            ++i;
        std::size_t digitsStart = i;
        char32_t value = 0;
        // Digits past 0x10FFFF are consumed but no longer added, so a long run cannot wrap around
        // to a valid number. "&#x41;" gives 4 * 16 + 1 = 65, the letter A, and takes 6 bytes.
        for (int d; i < text.size() && (d = digitValue(text[i], hex)) >= 0; ++i)
            if (value <= 0x10FFFF)
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
        if (i == digitsStart)
            return 0;
        if (i < text.size() && text[i] == ';')
            ++i;
        // HTML5 reads 128 to 159 as Windows-1252 bytes, so "&#128;" is the euro sign. Zero,
        // surrogates and numbers beyond Unicode become U+FFFD.
        if (value >= 0x80 && value <= 0x9F) {
            if (char32_t w = windows1252High(static_cast<unsigned char>(value)))
                value = w;
        } else if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            value = 0xFFFD;
        }
        appendRune(out, value);
        return i - at;
    }
    std::size_t nameEnd = i;
    while (nameEnd < text.size() && alnum(text[nameEnd]))
        ++nameEnd;
    if (nameEnd == i)
        return 0;
    bool semicolon = nameEnd < text.size() && text[nameEnd] == ';';
    std::string_view name = text.substr(i, nameEnd - i + (semicolon ? 1 : 0));
    if (const Entity *e = findEntity(name)) {
        appendRune(out, e->first);
        if (e->second)
            appendRune(out, e->second);
        return 1 + name.size();
    }
    // The legacy names also stand without their semicolon, even before more letters.
    for (std::size_t n = std::min(nameEnd - i, kLongestLegacyName); n >= 2; --n) {
        // The longest prefix is tried first: "&ampx" looks up "ampx", then "amp", takes 4 bytes
        // and leaves the x as text.
        if (const Entity *e = findEntity(text.substr(i, n))) {
            appendRune(out, e->first);
            if (e->second)
                appendRune(out, e->second);
            return 1 + n;
        }
    }
    return 0;
}

}  // namespace

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string htmlUnescape(std::string_view text) {
    std::size_t amp = text.find('&');
    if (amp == std::string_view::npos)
        return std::string(text);
    std::string out(text.substr(0, amp));
    for (std::size_t i = amp; i < text.size();) {
        if (text[i] == '&') {
            if (std::size_t used = reference(text, i, out)) {
                i += used;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace vesk::msg::internal
