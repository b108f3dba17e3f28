#include "veskmail/cmd/vesk-ai/text_cut.h"

namespace vesk::ai {

std::string_view cutWhole(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Back off over continuation bytes (10xxxxxx), at most the three a
    // character can have, so the first byte left out starts a character.
    for (int step = 0; step < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++step)
        --end;
    return text.substr(0, end);
}

}  // namespace vesk::ai
