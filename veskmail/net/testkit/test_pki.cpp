/*
 * Makes the test certificates by running a shell script, once per process, and points OpenSSL's
 * default certificate variables at the test root. trustTestRoot() goes through testPki(), so the
 * files exist before the environment names them.
 */
#include "veskmail/net/testkit/test_pki.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "testing/test_support.h"

namespace vesk::net::testing {

const TestPki &testPki() {
    static TestPki pki;
    static std::once_flag once;
    // Concurrent first callers wait here until the files are there. If the script fails, the
    // exception leaves the flag unset, so a later call runs it again.
    std::call_once(once, [] {
        const char *scratch = std::getenv("VESK_TEST_SCRATCH");
        pki.folder = std::string(scratch ? scratch : "/tmp") + "/pki";
        const auto made = vesk::testing::runProcess(
            {"/bin/sh", vesk::testing::sourcePath("veskmail/net/testkit/make_test_pki.sh"), pki.folder});
        if (made.exitCode != 0) {
            throw std::runtime_error("making the test certificates failed: " + made.err);
        }
        pki.rootFile = pki.folder + "/ca.pem";
        pki.serverCert = pki.folder + "/server.pem";
        pki.serverKey = pki.folder + "/server.key";
        pki.otherRootFile = pki.folder + "/other-ca.pem";
        pki.otherCert = pki.folder + "/other.pem";
        pki.otherKey = pki.folder + "/other.key";
    });
    return pki;
}

void trustTestRoot() {
    setenv("SSL_CERT_FILE", testPki().rootFile.c_str(), 1);
    // The system's certificate folder would trust the public roots twice
    // over; the built-in set already holds them.
    setenv("SSL_CERT_DIR", (testPki().folder + "/no-such-dir").c_str(), 1);
}

}  // namespace vesk::net::testing
