#pragma once
// Delivery over SMTP submission: TLS from the first byte or STARTTLS, signing
// in with AUTH PLAIN or XOAUTH2. Without a message it only signs in, which is
// how a new account's sending server is tested.

#include <openssl/x509_vfy.h>

#include <string>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/mailout/mail.h"

namespace vesk::mailout {

struct Server {
    std::string host;
    int port = 0;
    bool startTls = false;  // plain connection upgraded, else TLS from the first byte
};

struct Credentials {
    std::string user;
    std::string secret;  // the password, or the access token when oauth
    bool oauth = false;
};

base::Result<void> SendVia(const base::Context &context, const Server &server, const Credentials &credentials,
                           X509_STORE *roots, const Mail *mail);

// "host:port", or "[host]:port" for an IPv6 literal.
std::string serverAddress(const std::string &host, int port);

}  // namespace vesk::mailout
