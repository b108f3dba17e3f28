/*
 * Walks a text one decoded character at a time, copying what can be shown and writing an escape
 * for the rest. decodeRune answers an invalid byte with U+FFFD of length 1, and quote tells that
 * from a real U+FFFD by the length, which is then 3.
 */
#include "veskmail/base/quote.h"

#include <utf8proc.h>

namespace vesk::base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool printable(char32_t r) {
    // U+0020 is in category ZS like the spaces refused below, so it has to be let through first.
    if (r == U' ')
        return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
        return false;
    default:
        return true;
    }
}

// Writes a fixed number of hex digits, highest first: 0xA0 with 4 digits is shifted by 12, 8, 4
// and 0 and gives 00a0.
void appendHex(std::string &out, char prefix, std::uint32_t value, int digits) {
    out += '\\';
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 0xF];
}

}  // namespace

Rune decodeRune(std::string_view s, std::size_t at) {
    utf8proc_int32_t code = -1;
    // utf8proc refuses overlong forms, surrogates, code points past U+10FFFF
    // and cut-off sequences, as a strict UTF-8 reader must.
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(s.data() + at),
                                         static_cast<utf8proc_ssize_t>(s.size() - at), &code);
    // The length of 1 keeps the loop in quote moving past bad input.
    if (length <= 0)
        return {kReplacementChar, 1};
    return {static_cast<char32_t>(code), static_cast<std::size_t>(length)};
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        Rune r = decodeRune(text, i);
        if (r.code == kReplacementChar && r.length == 1) {
            appendHex(out, 'x', static_cast<unsigned char>(text[i]), 2);
        } else if (r.code == U'"' || r.code == U'\\') {
            out += '\\';
            out += static_cast<char>(r.code);
        } else if (printable(r.code)) {
            out.append(text.substr(i, r.length));
        } else {
            switch (r.code) {
            case U'\a': out += "\\a"; break;
            case U'\b': out += "\\b"; break;
            case U'\f': out += "\\f"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\v': out += "\\v"; break;
            default:
                // Controls from U+0080 up take the u form, so an x escape of 80 or more can only
                // stand for a byte that is not UTF-8.
                if (r.code < U' ' || r.code == 0x7F)
                    appendHex(out, 'x', r.code, 2);
                else if (r.code < 0x10000)
                    appendHex(out, 'u', r.code, 4);
                else
                    appendHex(out, 'U', r.code, 8);
            }
        }
        i += r.length;
    }
    out += '"';
    return out;
}

}  // namespace vesk::base
