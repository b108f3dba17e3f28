// Charset decoding of part bodies, header words and parameters.

#include <cerrno>
#include <iconv.h>
#include <optional>

#include "veskmail/base/text.h"
#include "veskmail/msg/decode.h"
#include "veskmail/msg/utf8.h"

namespace vesk::msg {

namespace {

using internal::appendRune;

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (name == n)
            return true;
    return false;
}

// Latin-1 with the Windows-1252 letters in 0x80-0x9F. Labels that promise
// plain UTF-8 or ASCII but carry 8-bit bytes are nearly always this in
// practice, so they keep this reading rather than going to iconv.
bool byteRuleLabel(std::string_view name) {
    return oneOf(name, {"", "utf8", "utf-8", "ascii", "us-ascii", "iso-8859-1", "latin1", "windows-1252", "iso-8859-15"});
}

std::string byteRule(std::string_view raw, std::string_view name) {
    bool c1Controls = name == "iso-8859-1" || name == "latin1";
    bool latin9Euro = name == "iso-8859-15";
    std::string out;
    out.reserve(raw.size() + raw.size() / 2);
    for (char ch : raw) {
        auto b = static_cast<unsigned char>(ch);
        char32_t r = b;
        if (b >= 0x80 && b <= 0x9F && !c1Controls) {
            r = internal::windows1252High(b);
            if (r == 0)
                r = 0xFFFD;
        } else if (b == 0xA4 && latin9Euro) {
            r = 0x20AC;
        }
        appendRune(out, r);
    }
    return out;
}

// Charsets in which nearly every text is also valid UTF-8: the 7-bit ones
// (Japanese mail is ISO-2022-JP, all ASCII bytes) and the wide ones, whose
// ASCII letters come with zero bytes. For them valid UTF-8 proves nothing.
bool utf8LookAlike(std::string_view name) {
    for (std::string_view family : {"iso-2022-", "utf-7", "hz-gb-2312", "utf-16", "utf-32", "ucs-2", "ucs-4"})
        if (name.starts_with(family))
            return true;
    return false;
}

// The label goes to iconv only when it looks like a charset name: iconv
// reads options after "/" and the empty name means the locale's charset.
bool iconvName(std::string_view name) {
    if (name.empty() || name.size() > 40)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' ||
              c == '+'))
            return false;
    return true;
}

// Invalid or cut-off sequences become U+FFFD; nullopt when iconv does not
// know the charset.
std::optional<std::string> throughIconv(std::string_view raw, const std::string &name) {
    if (!iconvName(name))
        return std::nullopt;
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(raw.size() * 3 + 16, '\0');
    std::size_t used = 0;
    auto *in = const_cast<char *>(raw.data());
    std::size_t inLeft = raw.size();
    for (;;) {
        if (out.size() - used < 8)
            out.resize(out.size() * 2);
        char *outPtr = out.data() + used;
        std::size_t outLeft = out.size() - used;
        bool flushing = inLeft == 0;
        // A null input at the end writes a stateful encoding's closing shift.
        std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                  : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        int err = errno;
        used = static_cast<std::size_t>(outPtr - out.data());
        if (rc != static_cast<std::size_t>(-1)) {
            if (flushing)
                break;
            continue;
        }
        if (err == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (flushing)
            break;
        // EILSEQ (a byte that starts no character) or EINVAL (a sequence cut
        // off at the end): one replacement character for the byte, then on.
        out.replace(used, 3, "\xEF\xBF\xBD");
        used += 3;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    out.resize(used);
    return out;
}

}  // namespace

std::string Decode(std::string_view raw, std::string_view label) {
    std::string_view trimmed = base::trimSpace(label);
    while (!trimmed.empty() && trimmed.front() == '"')
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '"')
        trimmed.remove_suffix(1);
    std::string name = base::toLower(trimmed);
    bool valid = internal::validUtf8(raw);
    if (valid && oneOf(name, {"", "utf8", "utf-8", "ascii", "us-ascii"}))
        return std::string(raw);
    // Valid UTF-8 under another label is taken as UTF-8, except under the
    // single-byte labels whose every byte string is also valid text.
    if (valid && !name.starts_with("iso-8859") && !name.starts_with("windows-") && name != "latin1" &&
        !utf8LookAlike(name))
        return std::string(raw);
    if (!byteRuleLabel(name))
        if (auto converted = throughIconv(raw, name))
            return std::move(*converted);
    return byteRule(raw, name);
}

}  // namespace vesk::msg
