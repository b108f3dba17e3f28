/*
 * Signs update tokens for tests through OpenSSL. A Signer owns one private key, read from a PEM
 * file or newly generated, and frees it when destroyed. token joins the kind and the encoded
 * payload, signs that text and appends the encoded signature.
 */
#include "veskmail/signed/testkit/signer.h"

#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

#include "veskmail/signed/base64.h"

namespace vesk::signedupdate::testing {

namespace {

std::string standardBase64(const std::string &bytes) {
    // Four characters for each started group of three bytes, and one more for the NUL that
    // EVP_EncodeBlock writes at the end. For 32 bytes the buffer has 45 characters, and the
    // returned count of 44 cuts the NUL off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
    out.resize(std::size_t(n));
    return out;
}

}  // namespace

Signer Signer::testKey() {
    std::FILE *file = std::fopen(VESK_TEST_UPDATE_KEY, "r");
    if (!file)
        throw std::runtime_error("cannot open the test update key " VESK_TEST_UPDATE_KEY);
    EVP_PKEY *key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    // Closed before the key is checked, so the file is released on the throwing path too.
    std::fclose(file);
    if (!key)
        throw std::runtime_error("the test update key does not parse");
    return Signer(key);
}

Signer Signer::fresh() {
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        throw std::runtime_error("cannot make an Ed25519 key");
    return Signer(key);
}

Signer::~Signer() { EVP_PKEY_free(key_); }

// The source must let go of its key, or both destructors would free it. EVP_PKEY_free ignores the
// null left behind.
Signer::Signer(Signer &&other) noexcept : key_(other.key_) { other.key_ = nullptr; }

std::string Signer::signature(std::string_view message) const {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    std::string out(64, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    std::size_t length = out.size();
    // Ed25519 takes no separate digest, so that argument is null, and the message is signed in one
    // call.
    const bool signedOk = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_) == 1 &&
                          EVP_DigestSign(context, reinterpret_cast<unsigned char *>(out.data()), &length,
                                         reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    if (!signedOk)
        throw std::runtime_error("Ed25519 signing failed");
    out.resize(length);
    return out;
}

std::string Signer::token(std::string_view kind, std::string_view payload) const {
    const std::string head = std::string(kind) + "." + encodeUrlRaw(payload);
    return head + "." + encodeUrlRaw(signature(head));
}

std::string Signer::publicKey() const {
    std::string out(32, '\0');
    std::size_t length = out.size();
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char *>(out.data()), &length);
    out.resize(length);
    return out;
}

std::string Signer::publicKeyText() const { return standardBase64(publicKey()); }

}  // namespace vesk::signedupdate::testing
