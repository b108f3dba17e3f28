/*
 * Wraps utf8proc so that text can be walked, rebuilt and put in capitals by character. Callers
 * loop on nextChar while at is below the text's size, and it moves at forward on each call, so
 * such loops end even on malformed input.
 */
#include "newsleaf/ui/utf8.h"

#include <utf8proc.h>

namespace newsleaf::ui::internal {

char32_t nextChar(std::string_view text, std::size_t &at)
{
    utf8proc_int32_t c = 0;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data() + at),
                                         utf8proc_ssize_t(text.size() - at), &c);
    // utf8proc reports a bad sequence with a negative length; stepping one byte lets the next
    // valid character be found.
    if (length <= 0) {
        ++at;
        return kReplacement;
    }
    at += std::size_t(length);
    return char32_t(c);
}

void appendUtf8(std::string &out, char32_t c)
{
    // Four bytes hold the longest UTF-8 sequence.
    utf8proc_uint8_t bytes[4];
    const auto length = utf8proc_encode_char(utf8proc_int32_t(c), bytes);
    out.append(reinterpret_cast<const char *>(bytes), std::size_t(length));
}

// Maps one character to one, so no letter becomes two.
std::string upper(std::string_view text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();)
        appendUtf8(out, char32_t(utf8proc_toupper(utf8proc_int32_t(nextChar(text, at)))));
    return out;
}

}  // namespace newsleaf::ui::internal
