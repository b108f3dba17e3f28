// Entry names of packages: cleaning is idempotent, and a name judged safe
// stays below the destination whatever its parts.
#include "fuzz/support/fuzz_support.h"
#include "veskmail/cmd/vesk-update/extract.h"
#include "veskmail/cmd/vesk-update/settings.h"
#include "veskmail/signed/signed.h"

const char *const vesk::signedupdate::kBuiltinPublicKeyText = "";
const char *const vesk::update::kBuiltinBaseUrl = "";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto name = vesk::fuzz::asText(data, size);
    const auto clean = vesk::update::cleanEntryName(name);
    VESK_FUZZ_CHECK(!clean.empty(), "a name cleaned to nothing");
    VESK_FUZZ_CHECK(vesk::update::cleanEntryName(clean) == clean, "cleaning is not idempotent: " + clean);
    // A name judged unsafe ends the input here, as the depth rule applies only to accepted names.
    if (!vesk::update::safeEntryName(clean))
        return 0;
    int depth = 0;
    std::size_t start = 0;
    // The bound is inclusive so that the empty part after a trailing slash is visited too; the
    // last part sets start to size + 1, which ends the loop.
    while (start <= clean.size()) {
        auto end = clean.find('/', start);
        if (end == std::string::npos)
            end = clean.size();
        const auto part = std::string_view(clean).substr(start, end - start);
        // "a/../b" gives depths 1, 0, 1 and passes, while "a/../../b" reaches -1 and fails, even
        // though it ends at 0.
        depth += part == ".." ? -1 : (part == "." || part.empty() ? 0 : 1);
        VESK_FUZZ_CHECK(depth >= 0, "a safe name climbs out: " + clean);
        start = end + 1;
    }
    return 0;
}
