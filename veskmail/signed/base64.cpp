/*
 * Converts base64 text to bytes and back, in two alphabets that differ only in their last two
 * characters. Both decoders end in decodeGroups, which works on text without padding:
 * decodeStandard takes the "=" off first, while decodeUrlRaw passes its text on as it is, so a "="
 * there fails like any foreign character. A bad character makes the whole result empty; no partly
 * decoded bytes come out.
 */
#include "veskmail/signed/base64.h"

#include <cstdint>

namespace vesk::signedupdate {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int valueOf(char c, std::string_view alphabet) {
    const auto at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : int(at);
}

// Unpadded groups; a last group of one character cannot hold a byte.
std::optional<std::string> decodeGroups(std::string_view text, std::string_view alphabet) {
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = valueOf(c, alphabet);
        if (v < 0)
            return std::nullopt;
        bits = (bits << 6) | std::uint32_t(v);
        if (++count == 4) {
            out += char((bits >> 16) & 0xFF);
            out += char((bits >> 8) & 0xFF);
            out += char(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // Two left-over characters carry 12 bits, of which the upper 8 are the byte: "QQ" is 16 and
    // 16, so bits is 0x410 and the shift by 4 gives 0x41, "A".
    if (count == 2) {
        out += char((bits >> 4) & 0xFF);
    } else if (count == 3) {
        out += char((bits >> 10) & 0xFF);
        out += char((bits >> 2) & 0xFF);
    }
    return out;
}

}  // namespace

std::optional<std::string> decodeStandard(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // At most two "=" come off. A third stays in the text and is refused by decodeGroups.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    return decodeGroups(text.substr(0, text.size() - padding), kStandard);
}

std::optional<std::string> decodeUrlRaw(std::string_view text) { return decodeGroups(text, kUrl); }

std::string encodeUrlRaw(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += kUrl[(v >> shift) & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (left == 2)
            v |= std::uint8_t(bytes[i + 1]) << 8;
        out += kUrl[(v >> 18) & 63];
        out += kUrl[(v >> 12) & 63];
        if (left == 2)
            out += kUrl[(v >> 6) & 63];
    }
    return out;
}

}  // namespace vesk::signedupdate
