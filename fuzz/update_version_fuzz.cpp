// Version order: two versions (the input's first line and the rest) compare
// antisymmetrically, each equals itself and itself with ".0" appended, and
// an order of three holds transitively.
#include "fuzz/support/fuzz_support.h"
#include "veskmail/base/text.h"
#include "veskmail/signed/signed.h"

const char *const vesk::signedupdate::kBuiltinPublicKeyText = "";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using vesk::signedupdate::CompareVersions;
    const auto text = vesk::fuzz::asText(data, size);
    const auto first = text.find('\n');
    const auto a = text.substr(0, first);
    const auto rest = first == std::string_view::npos ? std::string_view() : text.substr(first + 1);
    const auto second = rest.find('\n');
    const auto b = rest.substr(0, second);
    const auto c = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

    VESK_FUZZ_CHECK(CompareVersions(a, a) == 0, "a version differs from itself");
    VESK_FUZZ_CHECK(CompareVersions(a, b) == -CompareVersions(b, a), "the order is not antisymmetric");
    const auto padded = std::string(vesk::base::trimSpace(a)) + ".0";
    VESK_FUZZ_CHECK(CompareVersions(a, padded) == 0, "a trailing .0 changed the version");
    if (CompareVersions(a, b) <= 0 && CompareVersions(b, c) <= 0)
        VESK_FUZZ_CHECK(CompareVersions(a, c) <= 0, "the order is not transitive");
    return 0;
}
