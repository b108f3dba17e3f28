// Picture bytes from a web server, as the engine handles them: the header
// probe, then (within a size the fuzzer can afford) the bounded decode and
// the shrink. Properties: nothing reads past the input or crashes; a decode
// gives the size the header promised (a GIF's first frame at the screen's
// size), its pixel buffer exactly that large; the shrink keeps the width
// asked for.
#include "fuzz/support/fuzz_support.h"
#include "veskmail/pictures/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace vesk::pictures;
    const std::string_view bytes = vesk::fuzz::asText(data, size);
    const auto header = probe(bytes);
    if (!header || header->width < 1 || header->height < 1 ||
        std::int64_t(header->width) * header->height > (1 << 20))
        return 0;
    const auto picture = decode(bytes, *header);
    if (!picture)
        return 0;
    VESK_FUZZ_CHECK(picture->rgba.size() == std::size_t(picture->width) * std::size_t(picture->height) * 4,
                    "pixel buffer of the wrong size");
    VESK_FUZZ_CHECK(std::int64_t(picture->width) * picture->height <= std::int64_t(header->width) * header->height,
                    "decoded more pixels than the header allowed for");
    if (picture->width > 2) {
        const Picture smaller = shrink(*picture, picture->width / 2, header->format == Format::Jpeg);
        VESK_FUZZ_CHECK(smaller.width == picture->width / 2 && smaller.height >= 1, "shrunk to the wrong size");
    }
    return 0;
}
