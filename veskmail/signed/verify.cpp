/*
 * Checks signed update tokens with OpenSSL and reads public keys from text. Verify looks at the
 * token's shape first, then at the signature, and decodes the payload last, so JSON that the key
 * did not sign never reaches the parser. The steps refuse with sentences of their own, and the
 * caller's Update is assigned only after the last of them has succeeded.
 */
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/base/text.h"
#include "veskmail/signed/base64.h"
#include "veskmail/signed/signed.h"

namespace vesk::signedupdate {

using base::Error;
using base::Result;

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct DigestDeleter {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// True only when the signature fits both key and message. A key OpenSSL refuses or a failed
// allocation gives false, just like a mismatch.
bool ed25519Verifies(std::string_view publicKey, std::string_view message, std::string_view signature) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.data()), publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // The comparison with 1 is needed: OpenSSL can return a negative number for an error, which
    // would count as true in a plain test.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1;
}

// Keeps empty parts, so the count is the number of dots plus one: "a..b" gives three parts and an
// empty text gives one. The parts are views into text and are valid only as long as its characters
// are.
std::vector<std::string_view> splitDots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

Result<void> decodeUpdate(std::string_view json, Update &out) {
    auto parsed = base::parseJson(json);
    if (!parsed)
        return std::move(parsed).error();
    const auto &j = *parsed;
    if (auto object = base::requireObject(j, "an update notice"); !object)
        return object;
    // The fields are read into a local Update, so an error in one of them leaves out as it was,
    // with no mix of old and new values.
    Update read;
    if (auto reads = base::firstError({
            base::readMember(j, "version", read.Version),
            base::readMember(j, "file", read.File),
            base::readMember(j, "sha256", read.SHA256),
            base::readMember(j, "size", read.Size),
            base::readMember(j, "notes", read.Notes),
            base::readMember(j, "published", read.Published),
            base::readMember(j, "minOS", read.MinOS),
            base::readMember(j, "maxOS", read.MaxOS),
            base::readMember(j, "channel", read.Channel),
            base::readMember(j, "label", read.Label),
        });
        !reads)
        return reads;
    out = std::move(read);
    return {};
}

}  // namespace

Result<void> Verify(std::string_view publicKey, std::string_view kind, std::string_view token, Update &out) {
    const auto parts = splitDots(base::trimSpace(token));
    // The exact count also refuses a token with something appended after a further dot.
    if (parts.size() != 3 || parts[0] != kind)
        return Error::other("not a " + std::string(kind) + " item");
    const auto signature = decodeUrlRaw(parts[2]);
    if (!signature || publicKey.size() != 32)
        return Error::other("bad signature");
    // The signature covers the kind and the payload in its encoded form. The text is therefore
    // joined from the parts as they arrived; the decoded payload would not match.
    const auto signedText = std::string(parts[0]) + "." + std::string(parts[1]);
    if (!ed25519Verifies(publicKey, signedText, *signature))
        return Error::other("signature doesn't match");
    const auto payload = decodeUrlRaw(parts[1]);
    if (!payload)
        return Error::other("illegal base64 data in the payload");
    return decodeUpdate(*payload, out);
}

Result<PublicKey> ParsePublic(std::string_view text) {
    const auto bytes = decodeStandard(base::trimSpace(text));
    // Good base64 is not enough: "QUJD" decodes to three bytes and is refused here. The check also
    // keeps the copy below within the 32 bytes of the key.
    if (!bytes || bytes->size() != 32)
        return Error::other("public key: expected 32 bytes of base64");
    PublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

Result<PublicKey> Builtin() {
    if (base::trimSpace(kBuiltinPublicKeyText).empty())
        return Error::other("no public key built in");
    return ParsePublic(kBuiltinPublicKeyText);
}

}  // namespace vesk::signedupdate
