/*
 * Parses a Content-Type or Content-Disposition value into a lower-case type and a map of
 * parameters. Small helpers take tokens and values off the front of a view that the caller holds,
 * so each call goes on where the last one stopped. Parameters are collected separately as plain,
 * numbered and whole encoded forms, then merged in that order, so a later form replaces an earlier
 * one of the same name. Encoded text is converted only after its sections are joined, because one
 * character may be split between two of them.
 */
#include "veskmail/msg/media_type.h"
#include "veskmail/msg/transfer.h"

#include <charconv>
#include <optional>
#include <vector>

#include "veskmail/base/text.h"
#include "veskmail/msg/decode.h"

namespace vesk::msg::internal {

namespace {

using base::Error;

bool tspecial(char c) {
    switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\': case '"':
    case '/': case '[': case ']': case '?': case '=':
        return true;
    default:
        return false;
    }
}

// Blanks, control characters and bytes from 127 up end a token, so a value containing them has to
// be quoted.
bool tokenChar(char c) {
    auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F && !tspecial(c);
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    return s;
}

// Moves the caller's view past the token. An empty result means that nothing was consumed.
std::string_view token(std::string_view &s) {
    std::size_t n = 0;
    while (n < s.size() && tokenChar(s[n]))
        ++n;
    auto t = s.substr(0, n);
    s.remove_prefix(n);
    return t;
}

// A token or a quoted string; a backslash escapes only a special character,
// so Windows paths in quotes survive. nullopt when there is no value.
std::optional<std::string> value(std::string_view &s) {
    if (s.empty() || s.front() != '"') {
        auto t = token(s);
        if (t.empty())
            return std::nullopt;
        return std::string(t);
    }
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\' && i + 1 < s.size() && tspecial(s[i + 1]))
            c = s[++i];
        out += c;
    }
    // The closing quote never came. The view has not been moved, and the caller turns this into an
    // error.
    return std::nullopt;
}

// %XX escapes undone; a "%" that starts none stays.
std::string percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must be present, so the sign in "100%" is kept. "%FC" gives 15 * 16 + 12 =
        // 252, one byte still in the sender's charset.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi << 4 | lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// One RFC 2231 parameter name split into its base, section number and
// whether its value is percent-encoded.
struct Section {
    std::string base;
    int number = -1;  // -1: not a continuation
    bool encoded = false;
};

// The trailing star is removed first, then the number: "filename*0*" gives base "filename", number
// 0, encoded; "filename*" gives the same base, encoded, without a number.
Section section(const std::string &name) {
    Section s;
    std::string_view n = name;
    if (n.ends_with('*')) {
        s.encoded = true;
        n.remove_suffix(1);
    }
    if (auto star = n.rfind('*'); star != std::string_view::npos) {
        std::string_view digitsPart = n.substr(star + 1);
        int number = 0;
        // A number with a leading zero, such as "01", is not a section number; the star and digits
        // then stay in the name.
        bool canonical = !digitsPart.empty() && (digitsPart == "0" || digitsPart.front() != '0');
        auto [end, ec] = std::from_chars(digitsPart.data(), digitsPart.data() + digitsPart.size(), number);
        if (canonical && ec == std::errc() && end == digitsPart.data() + digitsPart.size()) {
            s.number = number;
            n = n.substr(0, star);
        }
    }
    s.base = std::string(n);
    return s;
}

// The "charset'language'" prefix of a first encoded section; false when it is missing.
bool splitCharset(std::string_view v, std::string &charset, std::string_view &rest) {
    std::size_t first = v.find('\'');
    if (first == std::string_view::npos)
        return false;
    std::size_t second = v.find('\'', first + 1);
    if (second == std::string_view::npos)
        return false;
    charset = std::string(v.substr(0, first));
    rest = v.substr(second + 1);
    return true;
}

}  // namespace

base::Result<MediaType> parseMediaType(std::string_view text) {
    std::string_view s = skipBlanks(text);
    // The remainder keeps its semicolon, because the loop below expects one in front of each
    // parameter.
    std::size_t semi = s.find(';');
    std::string_view typePart = base::trimSpace(s.substr(0, semi));
    std::string_view rest = semi == std::string_view::npos ? std::string_view() : s.substr(semi);

    std::string_view scan = typePart;
    auto major = token(scan);
    if (major.empty())
        return Error::other("no media type");
    // The slash is optional, since a disposition such as "attachment" is a single word.
    if (!scan.empty()) {
        if (scan.front() != '/')
            return Error::other("expected slash after first token");
        scan.remove_prefix(1);
        auto minor = token(scan);
        if (minor.empty())
            return Error::other("expected token after slash");
        if (!scan.empty())
            return Error::other("unexpected content after media subtype");
    }
    MediaType media;
    media.type = base::toLower(typePart);

    // Plain parameters, and the sections of RFC 2231 ones by base name.
    std::map<std::string, std::string> plain;
    // Keyed by section number, so sections may arrive in any order and are still joined correctly.
    std::map<std::string, std::map<int, std::pair<std::string, bool>>> sections;
    std::map<std::string, std::string> extended;  // name*=charset'lang'value
    for (;;) {
        rest = skipBlanks(rest);
        if (rest.empty())
            break;
        if (rest.front() != ';')
            return Error::other("invalid media parameter");
        rest = skipBlanks(rest.substr(1));
        if (rest.empty())
            break;  // a trailing semicolon
        // An empty parameter: the second semicolon is left in place for the next round to take.
        if (rest.front() == ';')
            continue;
        std::string name = base::toLower(token(rest));
        rest = skipBlanks(rest);
        if (name.empty() || rest.empty() || rest.front() != '=')
            return Error::other("invalid media parameter");
        rest = skipBlanks(rest.substr(1));
        auto v = value(rest);
        if (!v)
            return Error::other("invalid media parameter");
        Section sec = section(name);
        // Insertion fails when the key exists. Repeats are looked for within one form only, so
        // "filename" and "filename*" may stand side by side, while "a" and "A" clash because names
        // were lower-cased.
        bool duplicate;
        if (sec.number >= 0)
            duplicate = !sections[sec.base].emplace(sec.number, std::make_pair(std::move(*v), sec.encoded)).second;
        else if (sec.encoded)
            duplicate = !extended.emplace(sec.base, std::move(*v)).second;
        else
            duplicate = !plain.emplace(name, std::move(*v)).second;
        if (duplicate)
            return Error::other("duplicate parameter name");
    }

    media.params = std::move(plain);
    for (auto &[base, parts] : sections) {
        // Sections count from 0 without gaps; the first encoded one names the charset.
        std::string charset, bytes;
        bool anyEncoded = false;
        int n = 0;
        for (;; ++n) {
            auto it = parts.find(n);
            // The first gap ends the joining. Without section 0 the count stays 0 and a plain
            // value of the same name survives; with 0 and 2 only section 0 is used.
            if (it == parts.end())
                break;
            auto &[v, encoded] = it->second;
            if (!encoded) {
                bytes += v;
                continue;
            }
            std::string_view data = v;
            // Only section 0 carries the charset prefix. If it is encoded but lacks the prefix,
            // the whole continuation is ignored.
            if (n == 0 && !splitCharset(v, charset, data))
                break;
            anyEncoded = true;
            bytes += percentDecode(data);
        }
        // Decoding the joined bytes matters: "%E2%82" and "%AC" in two sections make one euro sign
        // only when put together.
        if (n > 0)
            media.params[base] = anyEncoded ? Decode(bytes, charset) : bytes;
    }
    // A whole encoded value outranks both other forms.
    for (auto &[base, v] : extended) {
        std::string charset;
        std::string_view data;
        // A value without both apostrophes is dropped, and whatever the other forms supplied
        // remains.
        if (splitCharset(v, charset, data))
            media.params[base] = Decode(percentDecode(data), charset);
    }
    return media;
}

}  // namespace vesk::msg::internal
