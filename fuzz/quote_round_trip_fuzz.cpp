// The "%q" quoting of values in the engine's messages. The decoder below is
// the fuzzer's own reading of the quoted form (double quotes; \" \\ \a \b
// \f \n \r \t \v; \xNN for one byte; \uNNNN and \UNNNNNNNN for a character).
// Properties: quoting any bytes gives valid UTF-8 with no raw control
// character or inner quote, and decoding it gives the bytes back.
#include <optional>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/base/quote.h"

namespace {

// Appends one character as one to four bytes: the lead byte holds the length mark and the top
// bits, each further byte six bits. For 0xE9 the code gives 0xC3 (0xE9 >> 6 is 3) and 0xA9.
void appendUtf8(std::string &out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Reads exactly count lowercase hex digits from at; too few characters, an uppercase digit or any
// other character gives nullopt. "1f" becomes 1 * 16 + 15 = 31. At most eight digits are asked
// for, which just fit 32 bits.
std::optional<std::uint32_t> hexDigits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + std::uint32_t(digit);
    }
    return value;
}

// Decodes strictly: an unknown escape or a cut one gives nullopt instead of being copied through,
// so the caller sees it as a failure.
std::optional<std::string> unquote(std::string_view quoted)
{
    // The size test also refuses a single quote character, which would otherwise serve as both
    // opening and closing quote.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return std::nullopt;
    const std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] != '\\') {
            out += body[i++];
            continue;
        }
        // A backslash at the end of the body has no kind character to read.
        if (i + 1 >= body.size())
            return std::nullopt;
        const char kind = body[i + 1];
        // Moves past the backslash and the kind, so that i stands on the first digit for
        // hexDigits().
        i += 2;
        switch (kind) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x':
        case 'u':
        case 'U': {
            const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : 8;
            const auto value = hexDigits(body, i, digits);
            if (!value)
                return std::nullopt;
            i += digits;
            if (kind == 'x')
                out += char(*value);
            else
                appendUtf8(out, char32_t(*value));
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = vesk::fuzz::asText(data, size);
    const std::string quoted = vesk::base::quote(text);

    // Steps by whole characters, since a check byte by byte could not tell malformed UTF-8 from a
    // valid sequence.
    for (std::size_t i = 0; i < quoted.size();) {
        const auto rune = vesk::base::decodeRune(quoted, i);
        // A replacement character of length 1 marks a malformed byte; a real U+FFFD in the text
        // takes three bytes and passes.
        VESK_FUZZ_CHECK(!(rune.code == vesk::base::kReplacementChar && rune.length == 1),
                        "quoted text that is not UTF-8: " + quoted);
        VESK_FUZZ_CHECK(rune.code >= U' ' && rune.code != 0x7F, "a raw control character in " + quoted);
        i += rune.length;
    }
    // Runs from the second to the last but one character, leaving out the enclosing quotes;
    // writing i + 1 on the left avoids size() - 1 wrapping round on an empty string.
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\')
            ++i;  // the escaped character is not an inner quote
        else
            VESK_FUZZ_CHECK(quoted[i] != '"', "an unescaped inner quote in " + quoted);
    }
    const auto back = unquote(quoted);
    // Must come before the comparison, which dereferences the optional.
    VESK_FUZZ_CHECK(back.has_value(), "quoted text that does not decode: " + quoted);
    VESK_FUZZ_CHECK(*back == text, "quoting lost or changed bytes: " + quoted);
    return 0;
}
