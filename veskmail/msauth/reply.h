#pragma once
// The JSON answer of the identity platform's device-code and token
// endpoints, and its error form. Internal to msauth.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace vesk::msauth {

struct Reply {
    std::string deviceCode;
    std::string userCode;
    std::string verificationUri;
    std::int64_t expiresIn = 0;  // seconds: the code's lifetime, or the access token's
    std::int64_t interval = 0;   // seconds between polls
    std::string accessToken;
    std::string refreshToken;
    std::string error;  // not empty: the answer is a refusal
    std::string errorDescription;
};

// An error answer: the OAuth code and Microsoft's description.
struct Failed {
    std::string code;
    std::string desc;

    // The code, ": " and the description's first line (all of it when it
    // begins with a line break), which carries Microsoft's AADSTS number.
    std::string text() const;
};

// Every member is optional; one of the wrong type makes the text no reply.
base::Result<Reply> parseReply(std::string_view body);

}  // namespace vesk::msauth
