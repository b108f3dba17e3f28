/*
 * Builds the process-wide store of trusted roots on first use and hands out the same pointer
 * afterwards. Building loads the system's default paths and then feeds the built-in PEM text
 * through the same block loader that other callers can use.
 */
#include "veskmail/certs/certs.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <mutex>

#include "veskmail/certs/builtin_roots.h"

namespace vesk::certs {
namespace {

constexpr std::string_view beginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view endMarker = "-----END CERTIFICATE-----";

X509_STORE *buildPool() {
    X509_STORE *store = X509_STORE_new();
    // A store whose default paths failed is replaced by an empty one, so the built-in roots still
    // load.
    if (store && X509_STORE_set_default_paths(store) != 1) {
        X509_STORE_free(store);
        store = nullptr;
    }
    if (!store) {
        store = X509_STORE_new();
    }
    addPemCertificates(store, builtinRoots());
    ERR_clear_error();
    return store;
}

}  // namespace

int addPemCertificates(X509_STORE *store, std::string_view pem) {
    int added = 0;
    std::size_t at = 0;
    // Each block is parsed on its own, so one damaged block costs only itself.
    while ((at = pem.find(beginMarker, at)) != std::string_view::npos) {
        const auto end = pem.find(endMarker, at);
        if (end == std::string_view::npos) {
            break;
        }
        const auto block = pem.substr(at, end + endMarker.size() - at);
        // Moves on before parsing, so a block that fails cannot be found again.
        at = end + endMarker.size();
        BIO *bio = BIO_new_mem_buf(block.data(), int(block.size()));
        X509 *certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        if (certificate && X509_STORE_add_cert(store, certificate) == 1) {
            ++added;
        }
        // The store holds its own reference, so this one is released whether or not the
        // certificate was added.
        X509_free(certificate);
        BIO_free(bio);
    }
    ERR_clear_error();
    return added;
}

X509_STORE *Pool() {
    static std::once_flag once;
    static X509_STORE *pool = nullptr;
    std::call_once(once, [] { pool = buildPool(); });
    return pool;
}

}  // namespace vesk::certs
