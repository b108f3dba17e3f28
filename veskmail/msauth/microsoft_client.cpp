/*
 * Works out which client id, tenant and endpoint base a mail address signs in with.
 * microsoftClient takes one configured line from the build, the environment or a file in the store
 * root, splits it into a client id and an optional tenant word, and appends the tenant to
 * signInAddress. Without a tenant word, consumerDomain chooses the tenant. Nothing is cached, so
 * each call reads the environment and the file again.
 */
#include <cstdlib>
#include <fstream>

#include "veskmail/base/text.h"
#include "veskmail/msauth/msauth.h"

#ifndef VESK_MS_BUILTIN_CLIENT_ID
#define VESK_MS_BUILTIN_CLIENT_ID ""
#endif

namespace vesk::msauth {

using namespace std::chrono_literals;

namespace {

constexpr const char *kSignInAddress = "https://login.microsoftonline.com";
constexpr const char *kMailScope =
    "https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/SMTP.Send offline_access";
// The first labels of Microsoft's consumer mail domains: Hotmail, Outlook,
// Live, MSN, Windows Live and Passport.
constexpr std::string_view kConsumerLabels[] = {"hotmail", "outlook", "live", "msn", "windowslive", "passport"};

// The file's first line that is neither blank nor a comment.
std::optional<std::string> configuredInFile(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    while (in && std::getline(in, line)) {
        const auto trimmed = base::trimSpace(line);
        if (!trimmed.empty() && trimmed.front() != '#')
            return std::string(trimmed);
    }
    return std::nullopt;
}

}  // namespace

std::string signInAddress() {
    const char *set = std::getenv("VESK_MS_LOGIN_URL");
    std::string address = set && *set ? set : kSignInAddress;
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

bool consumerDomain(std::string_view address) {
    const auto at = address.rfind('@');
    const std::string domain = base::toLower(at == std::string_view::npos ? address : address.substr(at + 1));
    // The dot must follow the label directly: "live.co.uk" matches, while "livemail.com" and a
    // bare "hotmail" do not.
    for (const auto label : kConsumerLabels)
        if (domain.size() > label.size() && domain.compare(0, label.size(), label) == 0 &&
            domain[label.size()] == '.')
            return true;
    return false;
}

Client microsoftClient(const std::string &storeRoot, std::string_view address) {
    const char *variable = std::getenv("VESK_MS_CLIENT_ID");
    std::string configured = variable && *variable ? variable : VESK_MS_BUILTIN_CLIENT_ID;
    // The file's line replaces the whole value, so a tenant word in the variable is dropped with
    // its id.
    if (auto fromFile = configuredInFile(storeRoot + "/microsoft-client-id"))
        configured = std::move(*fromFile);
    const auto words = base::fields(configured);

    Client client;
    client.clientId = words.empty() ? "" : std::string(words[0]);
    const std::string tenant =
        words.size() > 1 ? std::string(words[1]) : (consumerDomain(address) ? "consumers" : "organizations");
    client.authority = signInAddress() + "/" + tenant + "/oauth2/v2.0";
    client.scope = kMailScope;
    client.http = http::Client(http::Limits{.timeout = 30s});
    return client;
}

}  // namespace vesk::msauth
