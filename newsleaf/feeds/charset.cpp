/*
 * Rewrites a feed document as UTF-8 when its XML declaration names windows-1252, latin1,
 * iso-8859-1 or us-ascii; a document with another name or none is returned as it came, apart from
 * a leading byte order mark.
 */
#include <algorithm>
#include <cctype>

#include "newsleaf/feeds/text.h"
#include "newsleaf/feeds/xml_repair.h"

namespace newsleaf::feeds::internal {
namespace {

std::string declaredEncoding(std::string_view document)
{
    if (!document.starts_with("<?xml"))
        return {};
    // Without a closing mark end is npos, and the search covers the whole document.
    const auto end = document.find("?>");
    const std::string_view declaration = document.substr(0, end);
    auto at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    at = declaration.find_first_of("\"'", at);
    if (at == std::string_view::npos)
        return {};
    // The name ends at the same kind of quote that opened it.
    const auto close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos)
        return {};
    std::string name(declaration.substr(at + 1, close - at - 1));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

}  // namespace

std::string decodeDeclaredEncoding(std::string_view document)
{
    if (document.starts_with("\xEF\xBB\xBF"))
        document.remove_prefix(3);
    const std::string encoding = declaredEncoding(document);
    const bool windows1252 = encoding == "windows-1252";
    if (!windows1252 && encoding != "latin1" && encoding != "us-ascii" && encoding != "iso-8859-1")
        return std::string(document);
    std::string out;
    out.reserve(document.size() + document.size() / 8);
    for (char byte : document) {
        const auto value = std::uint8_t(byte);
        // A Latin-1 byte equals its code point, so 0xE9 becomes U+00E9, two bytes in UTF-8.
        // Windows-1252 differs from that only in 0x80 to 0x9F, where windows1252C1 supplies the
        // code point.
        if (windows1252 && value >= 0x80 && value <= 0x9F)
            appendUtf8(out, windows1252C1(value));
        else
            appendUtf8(out, value);
    }
    return out;
}

}  // namespace newsleaf::feeds::internal
