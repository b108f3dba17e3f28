#include "veskmail/base/quote.h"

#include <utf8proc.h>

namespace vesk::base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool printable(char32_t r) {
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

void appendHex(std::string &out, char prefix, std::uint32_t value, int digits) {
    out += '\\';
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 0xF];
}

}  // namespace

Rune decodeRune(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
    const Rune bad{kReplacementChar, 1};
    unsigned char b0 = byte(0);
    if (b0 < 0x80)
        return {b0, 1};
    std::size_t need;
    char32_t code, min;
    if ((b0 & 0xE0) == 0xC0) {
        need = 2, code = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 3, code = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 4, code = b0 & 0x07, min = 0x10000;
    } else {
        return bad;
    }
    if (at + need > s.size())
        return bad;
    for (std::size_t k = 1; k < need; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return bad;
        code = (code << 6) | (byte(k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return bad;
    return {code, need};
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
