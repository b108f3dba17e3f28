#include "veskmail/cmd/vesk-ai/text_cut.h"

namespace vesk::ai {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t sequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

}  // namespace

std::string_view cutWhole(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // The character the cut falls into starts at most three bytes back; cut
    // before it when it reaches past the cut. Stray continuation bytes are
    // no character: they are cut where the count says.
    for (std::size_t back = 0; back <= 3 && back <= maxBytes; ++back) {
        const std::size_t at = maxBytes - back;
        const auto byte = static_cast<unsigned char>(text[at]);
        if (isContinuation(byte))
            continue;
        return text.substr(0, at + sequenceLength(byte) > maxBytes && back > 0 ? at : maxBytes);
    }
    return text.substr(0, maxBytes);
}

}  // namespace vesk::ai
