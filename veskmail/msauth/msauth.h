#pragma once
// Microsoft sign-in for mail accounts: OAuth 2.0 device authorization
// (RFC 8628) against the Microsoft identity platform, and the store of the
// tokens it yields. No user interface and no logging: errors are values
// whose texts the engine turns into sentences.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/base/time.h"
#include "veskmail/http/http.h"
#include "veskmail/store/token_file.h"

namespace vesk::msauth {

using Token = store::Token;

// Where a sign-in is missing or no longer valid.
inline constexpr const char *kNotSignedIn = "not signed in";
base::Error notSignedIn();
bool isNotSignedIn(const base::Error &error);

// What the person needs, plus what polling needs.
struct Code {
    std::string userCode;
    std::string url;  // the page where the code is entered
    base::Time expires;
    std::string device;  // never shown
    std::chrono::seconds interval{5};
};

// How Wait spends one interval; true when the context ended first.
using Pause = std::function<bool(const base::Context &context, std::chrono::seconds interval)>;

struct Client {
    std::optional<http::Client> http;  // none: a client with a 30 s time-out per request
    std::string authority;             // "<sign-in address>/<tenant>/oauth2/v2.0"; empty: the consumers tenant
    std::string scope;                 // replaces the built-in scope list when not empty
    std::string clientId;
    Pause pause;  // none: waits on the context

    base::Result<Code> Start(const base::Context &context) const;
    // Polls until the person approved or refused, the code ran out, or the
    // context ended.
    base::Result<Token> Wait(const base::Context &context, const Code &code) const;
    base::Result<Token> Renew(const base::Context &context, const Token &old) const;
};

// The tokens of tokens.json. Access renews a token about to run out; the
// renewals of one address take turns, and a renewal is stored only over
// the entry it started from.
class Store {
public:
    using Now = std::function<base::Time()>;
    explicit Store(std::string path, Now now = base::Time::now);

    std::optional<Token> Get(std::string_view address) const;
    base::Result<void> Put(std::string_view address, const Token &token) const;
    // A current access token for the address, renewed when 180 s or less remain.
    base::Result<std::string> Access(const base::Context &context, const Client &client,
                                     std::string_view address) const;

private:
    store::TokenFile file_;
    Now now_;
};

// The sign-in address of the identity platform: VESK_MS_LOGIN_URL when set,
// else Microsoft's.
std::string signInAddress();
// The client for an address, from VESK_MS_CLIENT_ID or the built-in id,
// overridden by the file microsoft-client-id in the store root.
Client microsoftClient(const std::string &storeRoot, std::string_view address);
// Whether the address belongs to one of Microsoft's consumer mail domains.
bool consumerDomain(std::string_view address);

}  // namespace vesk::msauth
