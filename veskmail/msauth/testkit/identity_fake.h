#pragma once
// A loopback HTTPS stand-in for the Microsoft identity platform: the
// device-code and token endpoints of every tenant answer with scripted
// replies, and every request is kept for the test to look at. It also
// validates access tokens for a mail server (POST /introspect), the way an
// OAuth 2.0 token introspection endpoint does.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "veskmail/http/testkit/local_server.h"

namespace vesk::msauth::testing {

struct Scripted {
    int status = 200;
    std::string body;
};

struct Received {
    std::string path;
    std::map<std::string, std::string> form;
};

class IdentityFake {
public:
    IdentityFake();

    // The endpoint base of a tenant, as Client::authority holds it.
    std::string authority(const std::string &tenant = "consumers") const;
    // What VESK_MS_LOGIN_URL is set to for the engine to come here.
    std::string signInAddress() const;
    std::string introspectionUrl() const;

    // The /devicecode answer (the default hands out a code).
    void setDeviceReply(Scripted reply);
    // The next /token answers, in order; once they are used up, every
    // answer is "authorization_pending".
    void queueToken(Scripted reply);
    // Makes /token requests wait until the test opens the gate.
    void holdTokens() { holdTokens_ = true; }
    http::testing::Gate &gate() { return server_->gate; }
    // An access token the introspection endpoint accepts for that user.
    void accept(const std::string &token, const std::string &user);

    std::vector<Received> received() const;
    int tokenRequests() const;

private:
    std::unique_ptr<http::testing::LocalServer> server_;
    mutable std::mutex mutex_;
    Scripted deviceReply_;
    std::deque<Scripted> tokenReplies_;
    std::vector<Received> received_;
    std::map<std::string, std::string> accepted_;
    std::atomic<bool> holdTokens_{false};
};

// A token endpoint's success body.
std::string tokenBody(const std::string &access, const std::string &refresh, int expiresIn = 3600);
// An error body with that OAuth code and description.
std::string errorBody(const std::string &code, const std::string &description = "");

}  // namespace vesk::msauth::testing
