/*
 * Turns encoded words in header text into UTF-8. wordAt checks the frame of one word, hands its
 * data to qDecode or bDecode and passes the bytes to convert with the charset label. decodeWord
 * accepts one word and nothing around it, decodeWords replaces words inside longer text, and
 * header builds the readable line on top of that. A word that fails at any step yields nullopt,
 * and decodeWords then leaves it as written.
 */
#include "veskmail/msg/encoded_words.h"

#include "veskmail/base/text.h"
#include "veskmail/msg/decode.h"
#include "veskmail/msg/transfer.h"
#include "veskmail/msg/utf8.h"

namespace vesk::msg::internal {

namespace {

std::optional<std::string> qDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            // Both hex digits must be present, so "=4" at the end fails the whole word. For "=C3"
            // the digits 12 and 3 combine to 0xC3.
            if (i + 2 >= text.size())
                return std::nullopt;
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> bDecode(std::string_view text) {
    std::size_t data = text.size();
    while (data > 0 && text[data - 1] == '=')
        --data;
    // Padding may be missing, but a remainder of 1 cannot hold a whole byte. "SsO2cmc" has 7
    // characters, remainder 3, and gives 5 bytes.
    if (text.size() - data > 2 || data % 4 == 1)
        return std::nullopt;
    // One character outside the alphabet refuses the word, so it stays visible as written.
    for (std::size_t i = 0; i < data; ++i) {
        char c = text[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok)
            return std::nullopt;
    }
    return base64Decode(text.substr(0, data), std::string::npos);
}

std::string convert(std::string_view bytes, std::string_view charset) {
    std::string label = base::toLower(charset);
    // RFC 2231 lets a word name its language after "*".
    if (auto star = label.find('*'); star != std::string::npos)
        label.resize(star);
    if (label == "utf-8" || label == "utf8")
        return std::string(bytes);
    std::string out;
    // In this charset a byte is its own code point, so 0x80 becomes U+0080 and not the euro sign
    // it is in windows-1252.
    if (label == "iso-8859-1") {
        for (char c : bytes)
            appendRune(out, static_cast<unsigned char>(c));
        return out;
    }
    if (label == "us-ascii") {
        for (char c : bytes)
            appendRune(out, static_cast<unsigned char>(c) < 0x80 ? static_cast<unsigned char>(c) : 0xFFFD);
        return out;
    }
    return Decode(bytes, label);
}

// An encoded word starting at text[at] ("=?" already seen): its length and
// decoded text, or nothing. Neither charset nor text may hold blanks or "?",
// so a failed try never reads past the next "?" or blank.
struct Word {
    // Counted from the opening "=?" through the closing "?=".
    std::size_t length;
    std::string text;
};

std::optional<Word> wordAt(std::string_view text, std::size_t at) {
    std::size_t i = at + 2;
    std::size_t charsetStart = i;
    while (i < text.size() && text[i] != '?' && text[i] != ' ' && text[i] != '\t')
        ++i;
    if (i >= text.size() || text[i] != '?' || i == charsetStart)
        return std::nullopt;
    std::string_view charset = text.substr(charsetStart, i - charsetStart);
    // The encoding is exactly one character, so the next question mark must stand two places on.
    if (i + 2 >= text.size() || text[i + 2] != '?')
        return std::nullopt;
    char encoding = text[i + 1];
    i += 3;
    std::size_t dataStart = i;
    while (i < text.size() && text[i] != '?' && text[i] != ' ' && text[i] != '\t')
        ++i;
    if (i + 1 >= text.size() || text[i] != '?' || text[i + 1] != '=')
        return std::nullopt;
    std::string_view data = text.substr(dataStart, i - dataStart);
    std::optional<std::string> bytes;
    if (encoding == 'Q' || encoding == 'q')
        bytes = qDecode(data);
    else if (encoding == 'B' || encoding == 'b')
        bytes = bDecode(data);
    if (!bytes)
        return std::nullopt;
    // i stands on the closing question mark. In "=?utf-8?q?a?=" that is 11, so the length is 11 +
    // 2 - 0 = 13.
    return Word{i + 2 - at, convert(*bytes, charset)};
}

bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

}  // namespace

std::optional<std::string> decodeWord(std::string_view word) {
    if (!word.starts_with("=?"))
        return std::nullopt;
    auto decoded = wordAt(word, 0);
    // A shorter length means text follows the word, which is refused here.
    if (!decoded || decoded->length != word.size())
        return std::nullopt;
    return std::move(decoded->text);
}

std::string decodeWords(std::string_view text) {
    std::string out;
    std::size_t copied = 0;  // text before this has been written
    bool afterWord = false;
    std::size_t search = 0;
    while (search < text.size()) {
        std::size_t start = text.find("=?", search);
        if (start == std::string_view::npos)
            break;
        auto word = wordAt(text, start);
        if (!word) {
            // Steps over this opening alone, so a real word right behind it is still found, as in
            // "=? =?utf-8?q?ok?=".
            search = start + 2;
            continue;
        }
        std::string_view between = text.substr(copied, start - copied);
        // copied is the end of the last decoded word, so afterWord need not be reset: any text in
        // between, a failed word included, is not blank and is kept.
        if (!(afterWord && blank(between)))
            out += between;
        out += word->text;
        copied = start + word->length;
        search = copied;
        afterWord = true;
    }
    out += text.substr(copied);
    return out;
}

std::string header(std::string_view text) {
    // The charset guess is made on the raw text, before decoded words add UTF-8 of their own.
    // White space is collapsed after decoding, so blanks that come out of words are collapsed too.
    std::string decoded = validUtf8(text) ? decodeWords(text) : decodeWords(Decode(text, "windows-1252"));
    std::string out;
    for (std::string_view word : base::fields(decoded)) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

}  // namespace vesk::msg::internal
