#pragma once
// The process-wide pool of trusted root certificates: the system's roots
// (OpenSSL's default store, which honours SSL_CERT_FILE and SSL_CERT_DIR)
// plus the built-in Mozilla set. The programs hand it to every TLS user
// they set up (the default HTTP transport, the IMAP and SMTP connections).

#include <openssl/x509_vfy.h>

#include <string_view>

namespace vesk::certs {

// The shared pool, built on the first call and the same on every later one.
// Callers only read it: SSL_CTX_set1_cert_store takes a reference of its own.
X509_STORE *Pool();

// Adds every certificate of a PEM text to a store. Blocks that are not
// certificates or do not parse are skipped; returns how many were added.
int addPemCertificates(X509_STORE *store, std::string_view pem);

}  // namespace vesk::certs
