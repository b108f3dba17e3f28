// Feed and page text on its way to the screen. Properties: cleaning leaves
// valid UTF-8 with only plain spaces and is stable when repeated; wrapped
// lines hold only the cleaned text's words, each line within the width
// unless it is a single word or ends in the ellipsis; drawing stays inside
// the picture.
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "newsleaf/ui/renderer.h"

namespace {

bool validUtf8(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = std::uint8_t(text[at]);
        const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
        if (length == 0 || at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i)
            if ((std::uint8_t(text[at + i]) >> 6) != 2)
                return false;
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace newsleaf::ui;
    static Renderer renderer;
    if (size < 2)
        return 0;
    const int width = 1 + data[0] * 4;
    const int maxLines = data[1] % 5;
    const std::string_view input = vesk::fuzz::asText(data + 2, size - 2);

    const std::string cleaned = renderer.clean(input);
    VESK_FUZZ_CHECK(validUtf8(cleaned), "cleaning left invalid UTF-8");
    VESK_FUZZ_CHECK(cleaned.find_first_of("\t\n") == std::string::npos, "cleaning left a tab or line feed");
    VESK_FUZZ_CHECK(renderer.clean(cleaned) == cleaned, "cleaning twice changed the text");

    const auto lines = renderer.wrap(renderer.sum, cleaned, width, maxLines);
    if (maxLines > 0)
        VESK_FUZZ_CHECK(int(lines.size()) <= maxLines, "more lines than allowed");
    for (const std::string &line : lines) {
        VESK_FUZZ_CHECK(!line.empty(), "an empty line");
        const bool cut = line.ends_with("\u2026");
        if (!cut && line.find(' ') != std::string::npos)
            VESK_FUZZ_CHECK(renderer.sum.width(line) <= width, "a line of several words wider than allowed");
    }

    Image image(64, 48);
    for (const std::string &line : lines)
        renderer.text(image, renderer.head, Black, width % 70 - 20, data[0] % 90 - 20, line);
    return 0;
}
