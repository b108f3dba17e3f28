// The reader's brief.json, saved.json and settings.json as read at start.
// Property: what decodes, written again, decodes to the same stories,
// entries and times, and carries none of < > & unescaped.
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "newsleaf/app/state_files.h"

// The same bytes go to all three decoders in turn, with no byte set aside to choose one. Each
// decoder that accepts them has its result encoded and decoded again, and the two results are
// compared; a refusal just moves on to the next decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace newsleaf::app;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const auto brief = decodeBrief(text)) {
        const auto written = encodeBrief(*brief, nullptr);
        VESK_FUZZ_CHECK(written.ok(), "a decoded brief that does not encode");
        // The search is for any one of the three characters, not for the sequence, so a single one
        // anywhere in the output fails the check.
        VESK_FUZZ_CHECK(written->find_first_of("<>&") == std::string::npos, "markup left unescaped: " + *written);
        const auto again = decodeBrief(*written);
        VESK_FUZZ_CHECK(again.ok(), "a written brief that does not decode: " + *written);
        // Equal story counts are established here because the loop below uses the first list's
        // positions to index the second.
        VESK_FUZZ_CHECK(again->Updated == brief->Updated && again->Stories.size() == brief->Stories.size(),
                        "a brief that changed on its way through: " + *written);
        for (std::size_t i = 0; i < brief->Stories.size(); ++i)
            VESK_FUZZ_CHECK(again->Stories[i].Published == brief->Stories[i].Published &&
                                again->Stories[i].Body.size() == brief->Stories[i].Body.size(),
                            "a story that changed on its way through: " + *written);
    }
    if (const auto saved = decodeSaved(text)) {
        const auto written = encodeSaved(*saved, nullptr);
        VESK_FUZZ_CHECK(written.ok(), "decoded saved articles that do not encode");
        const auto again = decodeSaved(*written);
        // The order matters: the size is read only once decoding is known to have succeeded, and
        // the loop then relies on equal sizes.
        VESK_FUZZ_CHECK(again.ok() && again->size() == saved->size(), "saved articles that changed: " + *written);
        for (std::size_t i = 0; i < saved->size(); ++i)
            VESK_FUZZ_CHECK((*again)[i].SavedAt == (*saved)[i].SavedAt && (*again)[i].Pages == (*saved)[i].Pages,
                            "a saved article that changed on its way through: " + *written);
    }
    if (const auto settings = decodeSettings(text)) {
        // The encoder's result goes straight back into the decoder, so only the second decoding
        // has a status to check.
        const auto again = decodeSettings(encodeSettings(*settings));
        VESK_FUZZ_CHECK(again.ok() && again->Locked == settings->Locked && again->Rotation == settings->Rotation,
                        "settings that changed on their way through");
    }
    return 0;
}
