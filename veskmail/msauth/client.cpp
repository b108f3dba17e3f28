/*
 * Signs in with the OAuth device flow and keeps the sign-in alive. Start fetches a code for the
 * user to enter on a web page, Wait polls until the service grants or refuses a token for it, and
 * Renew later trades the refresh token for a new access token. All three go through post, which
 * separates a failed exchange (an error) from a refusal the service put into its reply
 * (Answer::failed), so that each caller can judge the refusal codes itself.
 */
#include <map>

#include <fmt/format.h>

#include "veskmail/msauth/msauth.h"
#include "veskmail/msauth/reply.h"

namespace vesk::msauth {

using base::Error;
using base::Result;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
constexpr const char *kDeviceLoginPage = "https://microsoft.com/devicelogin";
// offline_access asks for a refresh token along with the access token; without one, Renew can only
// report that nobody is signed in.
constexpr const char *kImapScope = "https://outlook.office.com/IMAP.AccessAsUser.All offline_access";

using Form = std::map<std::string, std::string>;

// An answer of the service: its reply, or the refusal it carried.
struct Answer {
    Reply reply;
    std::optional<Failed> failed;
};

// Encodes names and values as a form body: letters, digits and "-._~" stay, a space becomes "+",
// other bytes become "%XX". A scope of "a b/c" gives "scope=a+b%2Fc". Bytes are read as unsigned,
// since a negative char would index outside kHex.
std::string formEncode(const Form &form) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto &[name, value] : form) {
        if (!out.empty())
            out += '&';
        for (const std::string *text : {&name, &value}) {
            for (const unsigned char c : *text) {
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~') {
                    out += static_cast<char>(c);
                } else if (c == ' ') {
                    out += '+';
                } else {
                    out += '%';
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                }
            }
            if (text == &name)
                out += '=';
        }
    }
    return out;
}

// Turns a lifetime in seconds, as the service states it, into a point in time by the local clock.
base::Time after(std::int64_t seconds) {
    const base::Time now = base::Time::now();
    return base::Time::fromUnix(now.unixSeconds() + seconds, now.nanos(), now.offsetSeconds());
}

Result<Answer> post(const Client &client, const base::Context &context, const std::string &path, Form form) {
    form["client_id"] = client.clientId;
    // The client's own scope replaces one the request already has but is never added, so the
    // polling request in Wait goes out without any.
    if (auto scope = form.find("scope"); scope != form.end() && !scope->second.empty() && !client.scope.empty())
        scope->second = client.scope;
    const std::string authority =
        client.authority.empty() ? signInAddress() + "/consumers/oauth2/v2.0" : client.authority;

    http::Request request;
    request.method = "POST";
    request.url = authority + path;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formEncode(form);

    // The body counts up to its first MiB, whatever the status; a longer
    // one is cut there rather than refused.
    std::string body;
    long status = 0;
    bool cut = false;
    const http::Client http = client.http.value_or(http::Client(http::Limits{.timeout = 30s}));
    auto sent = http.stream(context, std::move(request), [&](const http::Response &head, std::string_view piece) {
        status = head.status;
        // The body never grows past the limit, so the subtraction can't wrap around.
        body.append(piece.substr(0, kMaxReplyBytes - body.size()));
        // Returning false stops the transfer, and cut remembers that the stop was deliberate. A
        // body of exactly 1 MiB counts as cut too, which loses nothing.
        cut = body.size() == kMaxReplyBytes && !piece.empty();
        return !cut;
    });
    // A transfer ended by the cut is no failure; what was read up to there is still parsed.
    if (!sent && !cut)
        return std::move(sent).error();
    if (sent)
        status = sent->status;

    auto reply = parseReply(body);
    if (!reply)
        return Error::other(fmt::format("sign-in service answered HTTP {}", status));
    Answer answer;
    // Refusals are told by the error field and not by the HTTP status, as the service also answers
    // a pending sign-in with an error. The strings are copied here, before the reply is moved
    // below.
    if (!reply->error.empty())
        answer.failed = Failed{reply->error, reply->errorDescription};
    answer.reply = std::move(*reply);
    return answer;
}

Token token(const Reply &reply, const std::string &previousRefresh) {
    Token t;
    t.access = reply.accessToken;
    // A renewal may leave out the refresh token, which means that the old one stays in use;
    // dropping it would force a new sign-in.
    t.refresh = reply.refreshToken.empty() ? previousRefresh : reply.refreshToken;
    t.expiry = after(reply.expiresIn);
    return t;
}

bool pauseOn(const base::Context &context, std::chrono::seconds interval) { return context.waitFor(interval); }

}  // namespace

Error notSignedIn() { return Error::other(kNotSignedIn); }

// Compares the kind and the whole text, so an error that was wrapped or reworded on the way is no
// longer recognised.
bool isNotSignedIn(const Error &error) { return error.kind() == base::ErrorKind::Other && error.message() == kNotSignedIn; }

Result<Code> Client::Start(const base::Context &context) const {
    auto answer = post(*this, context, "/devicecode", {{"scope", kImapScope}});
    if (!answer)
        return std::move(answer).error();
    if (answer->failed)
        return Error::other(answer->failed->text());
    const Reply &reply = answer->reply;
    if (reply.deviceCode.empty() || reply.userCode.empty())
        return Error::other("sign-in service sent no code");
    Code code;
    code.userCode = reply.userCode;
    code.url = reply.verificationUri.empty() ? kDeviceLoginPage : reply.verificationUri;
    code.expires = after(reply.expiresIn);
    code.device = reply.deviceCode;
    // Falls back to 5 s when the service names no usable interval, as zero would make Wait poll
    // without a break.
    code.interval = reply.interval > 0 ? std::chrono::seconds(reply.interval) : 5s;
    return code;
}

Result<Token> Client::Wait(const base::Context &context, const Code &code) const {
    const Pause &wait = pause ? pause : Pause(pauseOn);
    std::chrono::seconds interval = code.interval;
    for (;;) {
        // The pause comes before the first request too, since the user needs time to enter the
        // code. A pause may report true though the context has no error, hence the substitute.
        if (wait(context, interval) || context.done())
            return context.err().value_or(Error::canceled("context canceled"));
        auto answer = post(*this, context, "/token",
                           {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                            {"device_code", code.device}});
        if (!answer)
            return std::move(answer).error();
        if (!answer->failed) {
            if (answer->reply.accessToken.empty())
                return Error::other("sign-in service sent no token");
            // There is no earlier refresh token to fall back on, so the field stays empty if the
            // service sent none.
            return token(answer->reply, "");
        }
        const std::string &failure = answer->failed->code;
        if (failure == "authorization_pending")
            continue;
        if (failure == "slow_down") {
            // The longer interval stays for all later rounds: from 5 s, two such answers lead to
            // 15 s.
            interval += 5s;
            continue;
        }
        if (failure == "code_expired" || failure == "expired_token")
            return Error::other("the code expired before it was entered");
        if (failure == "access_denied" || failure == "authorization_declined")
            return Error::other("the sign-in was declined");
        return Error::other(answer->failed->text());
    }
}

Result<Token> Client::Renew(const base::Context &context, const Token &old) const {
    if (old.refresh.empty())
        return notSignedIn();
    auto answer = post(*this, context, "/token",
                       {{"grant_type", "refresh_token"}, {"refresh_token", old.refresh}, {"scope", kImapScope}});
    if (!answer)
        return std::move(answer).error();
    if (answer->failed) {
        // These codes mean that the refresh token won't work without the user, so the caller gets
        // the error isNotSignedIn recognises. Other refusals keep their own text.
        if (answer->failed->code == "invalid_grant" || answer->failed->code == "interaction_required")
            return notSignedIn();
        return Error::other(answer->failed->text());
    }
    return token(answer->reply, old.refresh);
}

}  // namespace vesk::msauth
