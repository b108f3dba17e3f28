/*
 * Checks, builds and measures UTF-8 text. Reading goes through base::decodeRune, where a
 * replacement character of length 1 marks a malformed byte; writing is done by appendRune.
 */
#include "veskmail/msg/utf8.h"

#include "veskmail/base/quote.h"

namespace vesk::msg::internal {

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        base::Rune r = base::decodeRune(text, i);
        // A replacement character really present in the text takes three bytes and is valid; only
        // the length tells it from a malformed byte.
        if (r.code == base::kReplacementChar && r.length == 1)
            return false;
        i += r.length;
    }
    return true;
}

void appendRune(std::string &out, char32_t r) {
    // Surrogates and values past 0x10FFFF have no UTF-8 form, so they are replaced and the output
    // stays valid.
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF))
        r = base::kReplacementChar;
    if (r < 0x80) {
        out += static_cast<char>(r);
    } else if (r < 0x800) {
        // The lead byte takes the high bits and each following byte six more: 0xE9 becomes 0xC3
        // 0xA9.
        out += static_cast<char>(0xC0 | (r >> 6));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += static_cast<char>(0xE0 | (r >> 12));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (r >> 18));
        out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    }
}

std::size_t runeCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += base::decodeRune(text, i).length)
        ++count;
    return count;
}

// Cuts only between characters and returns a view into text. A shorter text comes back whole.
std::string_view firstRunes(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (; i < text.size() && count > 0; --count)
        i += base::decodeRune(text, i).length;
    return text.substr(0, i);
}

char32_t windows1252High(unsigned char byte) {
    static constexpr char32_t table[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    // Bytes outside the range also give 0, so the result alone does not tell them from an
    // unassigned byte.
    return byte >= 0x80 && byte <= 0x9F ? table[byte - 0x80] : 0;
}

}  // namespace vesk::msg::internal
