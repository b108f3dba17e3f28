// IMAP strings: quoting, modified UTF-7 mailbox names, Gmail labels.

#include <openssl/evp.h>

#include "veskmail/base/text.h"
#include "veskmail/imap/imap.h"

namespace vesk::imap {
namespace {

// The size of the code point picks a sequence of one to four bytes, so U+20AC takes the three-byte
// branch and gives E2 82 AC. Nothing here rejects surrogates: decodeUtf16 has to replace lone ones
// before it calls.
void appendUtf8(std::string &out, char32_t rune) {
    if (rune < 0x80) {
        out += char(rune);
    } else if (rune < 0x800) {
        out += char(0xC0 | (rune >> 6));
        out += char(0x80 | (rune & 0x3F));
    } else if (rune < 0x10000) {
        out += char(0xE0 | (rune >> 12));
        out += char(0x80 | ((rune >> 6) & 0x3F));
        out += char(0x80 | (rune & 0x3F));
    } else {
        out += char(0xF0 | (rune >> 18));
        out += char(0x80 | ((rune >> 12) & 0x3F));
        out += char(0x80 | ((rune >> 6) & 0x3F));
        out += char(0x80 | (rune & 0x3F));
    }
}

// Base64 without padding (the "," of modified UTF-7 already turned into
// "/"); nothing when a character is foreign or the length cannot be.
std::optional<std::string> unpaddedBase64(std::string run) {
    // One character left over after groups of four carries only 6 bits, too few for a byte.
    // Padding in the input is refused because the trimming below counts only the padding added
    // here.
    if (run.size() % 4 == 1 || run.find('=') != run.npos) {
        return std::nullopt;
    }
    // The outer modulo turns 4 into 0 when the length is already a multiple of four; 6 characters
    // need 2, 7 need 1.
    const std::size_t padding = (4 - run.size() % 4) % 4;
    run.append(padding, '=');
    std::string out(run.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                        reinterpret_cast<const unsigned char *>(run.data()), int(run.size()));
    if (written < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as decoded zero bytes. A run of 3 characters gets one "=",
    // reports 3 bytes and is cut to the 2 real ones.
    out.resize(std::size_t(written) - padding);
    return out;
}

// Reads big-endian 16-bit units and gives UTF-8. An odd byte count yields nothing, but a bad
// surrogate costs only its own unit.
std::optional<std::string> decodeUtf16(const std::string &bytes) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit = (char32_t(static_cast<unsigned char>(bytes[i])) << 8) | static_cast<unsigned char>(bytes[i + 1]);
        // A high surrogate counts only when a whole low one follows. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the extra step of 2 skips the low unit.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low =
                (char32_t(static_cast<unsigned char>(bytes[i + 2])) << 8) | static_cast<unsigned char>(bytes[i + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) {
            unit = 0xFFFD;
        }
        appendUtf8(out, unit);
    }
    return out;
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string unquote(std::string_view text) {
    text = base::trimSpace(text);
    // Text that lacks either quote comes back trimmed, with its backslashes untouched.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return std::string(text);
    }
    text = text.substr(1, text.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only an escaped quote or backslash loses its backslash; before other characters, or at
        // the very end, it is kept as text.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

// Copies plain text up to each "&" and decodes from there to the next "-": "Entw&APw-rfe" carries
// the bytes 00 FC and becomes "Entwürfe".
std::string utf7(std::string_view text) {
    std::string out;
    while (true) {
        const auto amp = text.find('&');
        if (amp == text.npos) {
            out += text;
            return out;
        }
        out += text.substr(0, amp);
        text.remove_prefix(amp);
        const auto dash = text.find('-');
        if (dash == text.npos) {
            out += text;
            return out;
        }
        // "&-" is how modified UTF-7 writes a plain ampersand.
        if (dash == 1) {
            out += '&';
        } else {
            std::string run(text.substr(1, dash - 1));
            for (char &c : run) {
                if (c == ',') {
                    c = '/';
                }
            }
            auto bytes = unpaddedBase64(std::move(run));
            auto decoded = bytes ? decodeUtf16(*bytes) : std::nullopt;
            if (decoded) {
                out += *decoded;
            } else {
                // A section that does not decode is kept as it was written, with its "&" and "-",
                // so the name loses nothing.
                out += text.substr(0, dash + 1);
            }
        }
        text.remove_prefix(dash + 1);
    }
}

std::vector<std::string> labels(std::string_view text) {
    std::vector<std::string> found;
    const std::string_view marker = "X-GM-LABELS (";
    const auto at = text.find(marker);
    if (at == text.npos) {
        return found;
    }
    text.remove_prefix(at + marker.size());
    std::vector<std::string> items;
    while (!text.empty() && text.front() != ')') {
        if (text.front() == ' ') {
            text.remove_prefix(1);
            continue;
        }
        if (text.front() == '"') {
            std::size_t i = 1;
            while (i < text.size() && text[i] != '"') {
                // Stepping over an escaped character keeps \" from ending the string. The step can
                // pass the end, which the check below treats like a missing closing quote: parsing
                // stops and the earlier items are kept.
                i += text[i] == '\\' ? 2 : 1;
            }
            if (i >= text.size()) {
                break;
            }
            items.push_back(unquote(text.substr(0, i + 1)));
            text.remove_prefix(i + 1);
            continue;
        }
        const auto stop = text.find_first_of(" )");
        if (stop == text.npos) {
            break;
        }
        items.emplace_back(text.substr(0, stop));
        // The delimiter stays in the text, so the loop condition sees a ")" and ends the list.
        text.remove_prefix(stop);
    }
    for (const auto &item : items) {
        std::string label = utf7(item);
        const auto backslashes = label.find_first_not_of('\\');
        // System labels start with a backslash: "\Important" becomes "Important". A label of
        // backslashes alone becomes empty and is dropped below.
        label.erase(0, backslashes == label.npos ? label.size() : backslashes);
        const std::string lower = base::toLower(label);
        // A difference from the raw item shows that a backslash was removed or UTF-7 decoded. So
        // "\Inbox" is skipped, while a user's own label "inbox" is kept.
        if (label != item && (lower == "inbox" || lower == "sent" || lower == "draft")) {
            continue;
        }
        if (!label.empty()) {
            found.push_back(std::move(label));
        }
    }
    return found;
}

bool isGmail(const Login &login) {
    // Both searches are needed, since "googlemail" does not contain "gmail".
    return login.addr.find("gmail") != std::string::npos || login.addr.find("googlemail") != std::string::npos;
}

}  // namespace vesk::imap
