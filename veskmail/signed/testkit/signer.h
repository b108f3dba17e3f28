#pragma once
// Signing update notices in tests, the way the update service does: with the
// test key pair whose private half lies beside this file (the test build of
// vesk-update trusts its public half), or with a fresh pair nothing trusts.

#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace vesk::signedupdate::testing {

// The public half of test_update_key.pem, as the test program is built with.
inline constexpr const char *kTestPublicKeyText = "EfV2y9fJZXFBn7s4tC71gmZlOqqs5OZtkZ/04w4g1Kk=";

class Signer {
public:
    // The test key pair of test_update_key.pem.
    static Signer testKey();
    // A key pair of its own.
    static Signer fresh();
    ~Signer();
    Signer(Signer &&other) noexcept;
    Signer(const Signer &) = delete;
    Signer &operator=(const Signer &) = delete;

    // "kind.payload.signature" over the payload text as given.
    std::string token(std::string_view kind, std::string_view payload) const;
    std::string signature(std::string_view message) const;
    // The raw 32-byte public key and its standard base64 text.
    std::string publicKey() const;
    std::string publicKeyText() const;

private:
    explicit Signer(EVP_PKEY *key) : key_(key) {}
    EVP_PKEY *key_;
};

}  // namespace vesk::signedupdate::testing
