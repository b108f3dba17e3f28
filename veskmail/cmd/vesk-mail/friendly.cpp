/*
 * Chooses a sentence by the kind of error where it is a user or DNS error, and otherwise by
 * searching the message text for known fragments. Several fragments can occur in one message, so
 * the order of the rules decides the result. Text that fits no rule is returned as it is.
 */
#include "veskmail/cmd/vesk-mail/friendly.h"

#include <initializer_list>
#include <string_view>

#include "veskmail/base/text.h"

namespace vesk::mail {

using base::ErrorKind;

namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (auto needle : needles)
        if (text.find(needle) != std::string_view::npos)
            return true;
    return false;
}

// Whether code stands in text as an SMTP reply code ("535 5.7.8 ...",
// "535-..." of a reply of many lines), not as a part of another number, an
// address or a port such as 127.0.0.1:53537.
bool hasReplyCode(std::string_view text, std::string_view code) {
    for (auto at = text.find(code); at != std::string_view::npos; at = text.find(code, at + 1)) {
        const auto end = at + code.size();
        const bool startsWord = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\n';
        const bool endsCode = end == text.size() || text[end] == ' ' || text[end] == '-' || text[end] == '\r' ||
                              text[end] == '\n';
        if (startsWord && endsCode)
            return true;
    }
    return false;
}

}  // namespace

// The rules are tried in order; the first that matches gives the sentence.
std::string friendly(const base::Error &error) {
    // find also reaches an error inside a wrapped one, and its own message is returned, without
    // the text that wrapping added.
    if (const base::Error *user = error.find(ErrorKind::User))
        return user->message();
    const std::string &text = error.message();
    if (containsAny(text, {"AADSTS7000218"}))
        return "Microsoft sign-in is turned off for Vellora (\"Allow public client flows\" is off in its app "
               "registration).";
    if (containsAny(text, {"AADSTS50059", "AADSTS700016", "AADSTS50020"}))
        return "Microsoft doesn't accept Vellora for this kind of account: " + text;
    // Comes before the text rules because a host name can contain their words, as
    // certificate.example.org does.
    if (const base::Error *dns = error.find(ErrorKind::Dns))
        return "Couldn't reach " + dns->dnsName() + ". Is Wi-Fi connected?";
    // The needles below are lower case, so servers may write them in any case. The sentences still
    // quote the unchanged text.
    const std::string lower = base::toLower(text);
    if (containsAny(lower, {"authenticationfailed", "invalid credentials", "login failed", "authentication failed",
                            "incorrect", "[auth"}) ||
        hasReplyCode(text, "535"))
        return "The address or password wasn't accepted. " + text;
    if (containsAny(lower, {"timeout", "deadline exceeded"}))
        return "The mail server didn't answer in time. Try again, or check Wi-Fi.";
    if (containsAny(lower, {"x509", "certificate"}))
        return "The mail server's security certificate couldn't be checked (" + text +
               "). Is the tablet's date and time right?";
    if (containsAny(lower, {"connection refused"}))
        return "The mail server refused the connection (" + text + "). The server settings may be wrong.";
    return text;
}

}  // namespace vesk::mail
