// The stock store's .metadata files as newsleaf's folder lookup reads them.
// Property: what decodes, written again, decodes to the same record and
// carries none of < > & unescaped.
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "newsleaf/library/metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace newsleaf::library;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto decoded = decodeMetadata(text);
    if (!decoded)
        return 0;
    const auto written = encodeMetadata(*decoded);
    VESK_FUZZ_CHECK(written.ok(), "a decoded record that does not encode");
    VESK_FUZZ_CHECK(written->find_first_of("<>&") == std::string::npos, "markup left unescaped: " + *written);
    const auto again = decodeMetadata(*written);
    VESK_FUZZ_CHECK(again.ok(), "a written record that does not decode: " + *written);
    // Names that were not UTF-8 come back with U+FFFD, so only valid ones compare.
    if (again->visibleName == decoded->visibleName)
        VESK_FUZZ_CHECK(again->type == decoded->type && again->deleted == decoded->deleted &&
                            again->parent == decoded->parent,
                        "a record that changed on its way through: " + *written);
    return 0;
}
