/*
 * Turns the transfer-encoded body of a mail part into bytes. transfer() picks the decoder by the
 * trimmed, lower-cased encoding name and returns a Decoded, which owns its bytes after base64 or
 * quoted-printable and otherwise only views the input, so the body must outlive it. Blanks are
 * stripped before base64 because that decoder stops at the first foreign character. Both decoders
 * may run a little past the limit while they work and cut the result at the end.
 */
#include "veskmail/msg/transfer.h"

#include <algorithm>
#include <cstdint>

#include "veskmail/base/text.h"

namespace vesk::msg::internal {

namespace {

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string stripSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
            out += c;
    return out;
}

std::string base64Decode(std::string_view text, std::size_t limit) {
    std::string out;
    // An estimate for the reserve only: three bytes for each four characters and one group to
    // spare, but no more than the limit.
    out.reserve(std::min(limit, text.size() / 4 * 3 + 3));
    std::uint32_t group = 0;
    int have = 0;
    for (char c : text) {
        int v = base64Value(c);
        if (v < 0)
            break;
        // Six bits per character gather in group; four characters make 24 bits, which leave as
        // three bytes, highest first.
        group = group << 6 | static_cast<std::uint32_t>(v);
        if (++have == 4) {
            out += static_cast<char>(group >> 16);
            out += static_cast<char>(group >> 8);
            out += static_cast<char>(group);
            group = 0;
            have = 0;
            if (out.size() >= limit)
                break;
        }
    }
    // Leftover characters give whole bytes only. Two hold 12 bits, so one byte comes out and the
    // low 4 bits are dropped; three hold 18, giving two bytes and dropping 2 bits; a single one
    // gives nothing.
    if (have == 2) {
        out += static_cast<char>(group >> 4);
    } else if (have == 3) {
        out += static_cast<char>(group >> 10);
        out += static_cast<char>(group >> 2);
    }
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

std::string quotedPrintableDecode(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(limit, text.size()));
    std::size_t pos = 0;
    // The limit is tested once per line, so a long line is decoded whole and trimmed after the
    // loop.
    while (pos < text.size() && out.size() < limit) {
        std::size_t lf = text.find('\n', pos);
        std::size_t lineEnd = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(pos, lineEnd - pos);
        std::string_view lineBreak;
        if (lf != std::string_view::npos) {
            lineBreak = "\n";
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
                lineBreak = "\r\n";
            }
        }
        // Blanks at the end of a line were added in transport.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // This test must follow the trimming of blanks, so that "soft=  " still counts as a soft
        // break. A blank before the "=" is content and stays.
        bool soft = !line.empty() && line.back() == '=';
        if (soft)
            line.remove_suffix(1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '=') {
                // Both digits must lie within the line; an escape is never completed from the next
                // one. "=C3" gives the byte 0xC3, while "=4" at the end of a line is copied as it
                // stands.
                int hi = i + 1 < line.size() ? hexValue(line[i + 1]) : -1;
                int lo = i + 2 < line.size() ? hexValue(line[i + 2]) : -1;
                if (hi >= 0 && lo >= 0) {
                    out += static_cast<char>(hi << 4 | lo);
                    i += 2;
                    continue;
                }
            }
            out += line[i];
        }
        if (!soft)
            out += lineBreak;
        pos = lineEnd == text.size() ? text.size() : lineEnd + 1;
    }
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

bool decodes(std::string_view encoding) {
    std::string name = base::toLower(base::trimSpace(encoding));
    return name == "base64" || name == "quoted-printable";
}

Decoded transfer(std::string_view body, std::string_view encoding, std::size_t limit) {
    std::string name = base::toLower(base::trimSpace(encoding));
    if (name == "base64")
        return Decoded::owned(base64Decode(stripSpace(body), limit));
    if (name == "quoted-printable")
        return Decoded::owned(quotedPrintableDecode(body, limit));
    return Decoded::view(body.substr(0, limit));
}

}  // namespace vesk::msg::internal
