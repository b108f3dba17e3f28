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

}  // namespace

// The rules are tried in order; the first that matches gives the sentence.
std::string friendly(const base::Error &error) {
    if (const base::Error *user = error.find(ErrorKind::User))
        return user->message();
    const std::string &text = error.message();
    if (containsAny(text, {"AADSTS7000218"}))
        return "Microsoft sign-in is turned off for Vellora (\"Allow public client flows\" is off in its app "
               "registration).";
    if (containsAny(text, {"AADSTS50059", "AADSTS700016", "AADSTS50020"}))
        return "Microsoft doesn't accept Vellora for this kind of account: " + text;
    if (const base::Error *dns = error.find(ErrorKind::Dns))
        return "Couldn't reach " + dns->dnsName() + ". Is Wi-Fi connected?";
    const std::string lower = base::toLower(text);
    if (containsAny(lower, {"authenticationfailed", "invalid credentials", "login failed", "authentication failed",
                            "535", "incorrect", "[auth"}))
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
