#pragma once
// Certificates for network tests, made once per test process with the
// openssl tool into the test's scratch folder.

#include <string>

namespace vesk::net::testing {

struct TestPki {
    std::string folder;
    std::string rootFile;     // the trusted test root
    std::string serverCert;   // localhost / *.service.test / 127.0.0.1 / ::1, signed by the test root
    std::string serverKey;
    std::string otherRootFile;
    std::string otherCert;    // the same names, signed by a root nothing trusts
    std::string otherKey;
};

// Makes the files on first use; aborts the test run when that fails.
const TestPki &testPki();

// Points SSL_CERT_FILE at the test root, so the "system" store the root pool
// starts from is exactly that root. Call before anything builds the pool.
void trustTestRoot();

}  // namespace vesk::net::testing
