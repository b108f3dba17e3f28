// Update notices: the input as a whole token must never verify against a
// key nobody holds the private half of, and the input signed as a payload
// must either decode or fail on its content, never on the signature; a
// decoded notice written out, signed and read again is the same notice.
#include <openssl/evp.h>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/base/json.h"
#include "veskmail/signed/base64.h"
#include "veskmail/signed/signed.h"

const char *const vesk::signedupdate::kBuiltinPublicKeyText = "";

namespace {

using vesk::signedupdate::Update;

// The seed is fixed and Ed25519 signatures are deterministic, so a saved input yields the same
// token in every run. The key is made on the first call and kept for the whole process, so callers
// must not free it.
EVP_PKEY *fuzzKey() {
    static EVP_PKEY *key = [] {
        const unsigned char seed[32] = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
        return EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    }();
    return key;
}

std::string publicKey() {
    std::string out(32, '\0');
    std::size_t length = out.size();
    EVP_PKEY_get_raw_public_key(fuzzKey(), reinterpret_cast<unsigned char *>(out.data()), &length);
    return out;
}

// Builds "upd1.<payload>.<signature>", both parts encoded. The signature covers the prefix and the
// encoded payload, not the raw bytes, so head must be complete before it is signed.
std::string token(std::string_view payload) {
    const auto head = "upd1." + vesk::signedupdate::encodeUrlRaw(payload);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing; OpenSSL then takes the message in a
    // single EVP_DigestSign call, which fills the 64 bytes.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, fuzzKey());
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(head.data()), head.size());
    EVP_MD_CTX_free(context);
    return head + "." + vesk::signedupdate::encodeUrlRaw(signature);
}

// Serves both as the writer of a notice and as the way two notices are compared. A field left out
// here would be neither written nor compared, so a new field of Update has to be added.
vesk::base::Json asJson(const Update &u) {
    return {{"version", u.Version}, {"file", u.File},   {"sha256", u.SHA256}, {"size", u.Size},
            {"notes", u.Notes},     {"published", u.Published}, {"minOS", u.MinOS}, {"maxOS", u.MaxOS},
            {"channel", u.Channel}, {"label", u.Label}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto text = vesk::fuzz::asText(data, size);
    // Has the 32 bytes of a raw Ed25519 public key, so its length alone gives no reason for a
    // refusal.
    const auto stranger = std::string(32, '\x5a');
    Update ignored;
    VESK_FUZZ_CHECK(!vesk::signedupdate::Verify(stranger, "upd1", text, ignored), "a token verified without its key");

    Update notice;
    const auto verified = vesk::signedupdate::Verify(publicKey(), "upd1", token(text), notice);
    if (!verified) {
        const auto &why = verified.error().message();
        // The refusals are told apart by their exact wording, so these texts must follow any
        // change of the messages in Verify, or the check passes without testing anything. Any
        // other error counts as a fault of the content and ends the input.
        VESK_FUZZ_CHECK(why != "signature doesn't match" && why != "bad signature" && why != "not a upd1 item",
                        "a genuine signature was refused: " + why);
        return 0;
    }
    const auto written = vesk::base::encodeLine(asJson(notice));
    VESK_FUZZ_CHECK(bool(written), "a decoded notice cannot be written");
    Update again;
    // The written form is signed anew, since the first token's signature covers the input's own
    // bytes, which may differ in spacing or member order.
    const auto reread = vesk::signedupdate::Verify(publicKey(), "upd1", token(*written), again);
    VESK_FUZZ_CHECK(bool(reread), "a written notice does not read back");
    VESK_FUZZ_CHECK(asJson(again) == asJson(notice), "a notice changed on its way round");
    return 0;
}
