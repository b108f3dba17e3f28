/*
 * Walks UTF-8 text one rune at a time to trim, split, lower and compare it. The rune loops advance
 * by the length decodeRune reports, so multi-byte characters are never cut. Trimming and splitting
 * return views into the caller's text, which must outlive them, while lowering builds a new
 * string.
 */
#include "veskmail/base/text.h"

#include <utf8proc.h>

#include <algorithm>

#include "veskmail/base/quote.h"

namespace vesk::base {

namespace {

void appendUtf8(std::string &out, char32_t r) {
    // Four bytes hold the longest UTF-8 sequence.
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(r), buf);
    out.append(reinterpret_cast<const char *>(buf), static_cast<std::size_t>(n));
}

char32_t lower(char32_t r) { return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))); }

}  // namespace

bool isSpace(char32_t r) {
    switch (r) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ': case 0x85: case 0xA0:
        return true;
    default:
        break;
    }
    // The ASCII spaces are handled above, so this spares ordinary letters the table lookup. U+0085
    // has to be listed by hand because its category is control, not separator.
    if (r < 0x80)
        return false;
    auto category = utf8proc_category(static_cast<utf8proc_int32_t>(r));
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

std::string_view trimSpace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        Rune r = decodeRune(text, start);
        if (!isSpace(r.code))
            break;
        start += r.length;
    }
    // The end moves past each rune that is not a space, so trailing space never moves it. For " x
    // y " the start is 1 and the end goes from 2 to 4, giving "x y"; for nothing but space it
    // stays at the start and the result is empty.
    std::size_t end = start;
    for (std::size_t i = start; i < text.size();) {
        Rune r = decodeRune(text, i);
        i += r.length;
        if (!isSpace(r.code))
            end = i;
    }
    return text.substr(start, end - start);
}

std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> words;
    // npos means that no word is open at the moment.
    std::size_t wordStart = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        Rune r = decodeRune(text, i);
        if (isSpace(r.code)) {
            if (wordStart != std::string_view::npos)
                words.push_back(text.substr(wordStart, i - wordStart));
            wordStart = std::string_view::npos;
        } else if (wordStart == std::string_view::npos) {
            wordStart = i;
        }
        i += r.length;
    }
    // Text that ends inside a word has no space to close it, so the last word is added here.
    if (wordStart != std::string_view::npos)
        words.push_back(text.substr(wordStart));
    return words;
}

std::string toLower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        Rune r = decodeRune(text, i);
        // The length tells a byte that did not decode from a real U+FFFD in the text, which takes
        // three bytes.
        if (r.code == kReplacementChar && r.length == 1)
            out += text[i];  // a stray byte stays as it is
        else if (r.code < 0x80)
            out += static_cast<char>(r.code >= 'A' && r.code <= 'Z' ? r.code + 32 : r.code);
        else
            appendUtf8(out, lower(r.code));
        i += r.length;
    }
    return out;
}

bool equalFold(std::string_view a, std::string_view b) {
    // Each side has its own index because two cases of a letter can differ in length: the Kelvin
    // sign takes three bytes and its lower case "k" one.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        Rune ra = decodeRune(a, i), rb = decodeRune(b, j);
        if (ra.code != rb.code && lower(ra.code) != lower(rb.code))
            return false;
        i += ra.length;
        j += rb.length;
    }
    return i == a.size() && j == b.size();
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
    auto lowerAscii = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The sizes must be compared first, since std::equal reads as many bytes of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace vesk::base
