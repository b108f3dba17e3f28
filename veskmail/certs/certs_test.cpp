/*
 * Checks the shared pool and the PEM loader against a test certificate authority and the built-in
 * roots. The fixture sets up the test root as the system's trust before any test here runs, and
 * the pool tests then verify real certificates against what Pool() returns. The loader tests fill
 * fresh stores of their own, so they leave the shared pool unchanged.
 */
#include "veskmail/certs/certs.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "testing/test_support.h"
#include "veskmail/certs/builtin_roots.h"
#include "veskmail/net/testkit/test_pki.h"

namespace vesk::certs {
namespace {

struct X509Deleter {
    void operator()(X509 *x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Returns the first certificate in the text, or null if none can be read. The BIO reads straight
// from the string without copying it, while the certificate does not depend on either afterwards.
X509Ptr readCertificate(const std::string &pem) {
    BIO *bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    X509Ptr certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return certificate;
}

// The verification result of a certificate against a store.
int verify(X509_STORE *store, X509 *certificate) {
    // No extra certificates are passed, so the issuer has to come from the store itself. The error
    // code is returned because it tells an unknown issuer from an expired certificate, which the
    // plain result of the check does not.
    X509_STORE_CTX *context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, certificate, nullptr);
    X509_verify_cert(context);
    const int result = X509_STORE_CTX_get_error(context);
    X509_STORE_CTX_free(context);
    return result;
}

class CertsTest : public ::testing::Test {
protected:
    // Has to come before the first call of Pool(), because the pool is built once and would not
    // pick up a root added later.
    static void SetUpTestSuite() { net::testing::trustTestRoot(); }
};

TEST_F(CertsTest, PoolIsBuiltOnceForConcurrentCallers) {
    std::vector<X509_STORE *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes a slot of its own, so the vector needs no lock; it is read only after
        // the joins.
        threads.emplace_back([&, i] { seen[i] = Pool(); });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(std::set<X509_STORE *>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(Pool(), seen[0]);
}

TEST_F(CertsTest, PoolTrustsTheSystemRootAndTheBuiltInSet) {
    const auto &pki = net::testing::testPki();
    auto server = readCertificate(vesk::testing::readFile(pki.serverCert));
    auto stranger = readCertificate(vesk::testing::readFile(pki.otherCert));
    ASSERT_TRUE(server && stranger);
    EXPECT_EQ(verify(Pool(), server.get()), X509_V_OK);
    // The other certificate was issued by a root in neither set, so verification must fail for
    // want of its issuer.
    EXPECT_EQ(verify(Pool(), stranger.get()), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);

    // The system store here is only the test root, so a public root can only
    // be trusted through the built-in set.
    auto publicRoot = readCertificate(std::string(builtinRoots()));
    ASSERT_TRUE(publicRoot);
    X509_STORE *onlySystem = X509_STORE_new();
    X509_STORE_set_default_paths(onlySystem);
    // Without this check, success below could come from the system's roots and would prove nothing
    // about the built-in set.
    EXPECT_NE(verify(onlySystem, publicRoot.get()), X509_V_OK);
    X509_STORE_free(onlySystem);
    const int publicResult = verify(Pool(), publicRoot.get());
    // A root may have expired since the build; what matters is that it is known.
    EXPECT_TRUE(publicResult == X509_V_OK || publicResult == X509_V_ERR_CERT_HAS_EXPIRED) << publicResult;
}

TEST_F(CertsTest, EveryBuiltInBlockParses) {
    const auto pem = builtinRoots();
    std::size_t blocks = 0;
    for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
        ++blocks;
    }
    // Without this, an empty set would pass by comparing 0 with 0.
    ASSERT_GT(blocks, 0u);
    X509_STORE *store = X509_STORE_new();
    EXPECT_EQ(std::size_t(addPemCertificates(store, pem)), blocks);
    X509_STORE_free(store);
}

TEST_F(CertsTest, BrokenAndForeignBlocksAreSkipped) {
    const auto &pki = net::testing::testPki();
    const std::string good = vesk::testing::readFile(pki.rootFile);
    const std::string other = vesk::testing::readFile(pki.otherRootFile);
    std::string damaged = good;
    // An exclamation mark is not a base64 character, so this copy no longer parses although both
    // its markers remain.
    damaged[damaged.size() / 2] = '!';
    const std::string text = "# a comment header\n" + damaged + vesk::testing::readFile(pki.serverKey) + good +
                             "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n" + other +
                             "-----BEGIN CERTIFICATE-----\ncut off";
    X509_STORE *store = X509_STORE_new();
    // Only the intact root and the other root count. Both stand after a bad block, which shows
    // that the scan goes on past a failure, and the block without an end marker adds nothing.
    EXPECT_EQ(addPemCertificates(store, text), 2);
    X509_STORE_free(store);
}

}  // namespace
}  // namespace vesk::certs
