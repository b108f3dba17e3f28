/*
 * Finds mail server settings for a typed address by trying one source after another and stopping
 * at the first hit: the built-in provider table, the Thunderbird database, the domain's own
 * autoconfig URLs, its mail-server records, and last a guess from the domain name. A source that
 * fails or has nothing usable yields an empty optional, which passes control on to the next.
 */
#include "veskmail/config/detect.h"

#include <algorithm>
#include <chrono>

#include "veskmail/base/quote.h"
#include "veskmail/base/text.h"
#include "veskmail/config/known_providers.h"
#include "veskmail/dnsfix/resolver.h"
#include "veskmail/http/http.h"

namespace vesk::config {

namespace {

using namespace std::chrono_literals;

constexpr const char *kDatabase = "https://autoconfig.thunderbird.net/v1.1/";
constexpr std::size_t kMaxDocument = 1048576;
// Where Google Workspace and Microsoft 365 receive a company's mail.
constexpr std::string_view kGoogleMailHosts[] = {"google.com", "googlemail.com"};
constexpr std::string_view kMicrosoftMailHosts[] = {"mail.protection.outlook.com", "olc.protection.outlook.com"};

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The added dot keeps the match on a label boundary: aspmx.l.google.com is under google.com, but
// notgoogle.com is not.
bool underDomain(std::string_view host, std::string_view domain) {
    return host == domain || endsWith(host, "." + std::string(domain));
}

// A space is written as +, so a real + must become %2B; @ becomes %40. The unsigned cast keeps c
// >> 4 within the 16 hex digits for bytes from 0x80 up.
std::string queryEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~')
            out += ch;
        else if (c == ' ')
            out += '+';
        else
            out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    return out;
}

// Succeeds with the body of a 200 reply, cut at kMaxDocument. Another status becomes an error
// naming the URL and the status, and a transfer that broke off below the limit passes on its own
// error.
base::Result<std::string> fetchXML(const base::Context &context, const http::Client &client, const std::string &url) {
    std::string body;
    long status = 0;
    http::Request request;
    request.url = url;
    auto response = client.stream(context, std::move(request), [&](const http::Response &head, std::string_view piece) {
        status = head.status;
        if (head.status != 200)
            return false;
        // body never grows past kMaxDocument, so the subtraction cannot wrap: with 1048000 bytes
        // held, at most 576 more are taken.
        body.append(piece.substr(0, kMaxDocument - body.size()));
        return body.size() < kMaxDocument;  // the rest is ignored
    });
    if (response)
        status = response->status;
    if (status != 0 && status != 200)
        return base::Error::other(url + ": " + std::to_string(status));
    // Stopping at the limit ends the transfer early; what came is the document.
    if (!response && body.size() < kMaxDocument)
        return std::move(response).error();
    return body;
}

std::optional<Settings> fromDocument(const base::Context &context, const http::Client &client, const std::string &url,
                                     std::string_view address, std::string_view source) {
    auto document = fetchXML(context, client, url);
    if (!document)
        return std::nullopt;
    return internal::fromXML(*document, address, source);
}

Settings guess(const std::string &domain, std::string_view address) {
    Settings s;
    s.provider = domain;
    s.kind = "password";
    s.imapHost = "imap." + domain;
    s.imapPort = 993;
    s.smtpHost = "smtp." + domain;
    s.smtpPort = 465;
    s.user = std::string(address);
    s.source = "guess";
    return s;
}

// Judges by the first mail-server record alone. A host at Google or Microsoft gets that provider's
// settings; another host is cut to its registrable name, which is tried in the provider table and
// then in the Thunderbird database.
std::optional<Settings> byMailServer(const base::Context &context, const http::Client &client,
                                     dnsfix::Resolver &resolver, const std::string &domain, std::string_view address) {
    auto records = resolver.lookupMx(context, domain);
    if (!records || records->empty())
        return std::nullopt;
    // DNS names are often written with a final dot, which would defeat the suffix comparisons
    // below, as would capitals.
    std::string host = base::toLower((*records)[0].host);
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    for (const auto hosting : kGoogleMailHosts) {
        if (underDomain(host, hosting)) {
            // The dereference relies on the provider table having a gmail.com row, as the one
            // below does on outlook.com.
            Settings s = *internal::knownForDomain("gmail.com", address);
            s.provider = "Google Workspace (" + domain + ")";
            s.user = std::string(address);
            s.source = "mail-server records";
            return s;
        }
    }
    for (const auto hosting : kMicrosoftMailHosts) {
        if (underDomain(host, hosting)) {
            Settings s = *internal::knownForDomain("outlook.com", address);
            s.smtpHost = kMicrosoft365Smtp;
            s.provider = "Microsoft 365 (" + domain + ")";
            s.user = std::string(address);
            s.source = "mail-server records";
            return s;
        }
    }
    const std::string mailDomain = internal::registrable(host);
    // Detect has already looked up this very name, so asking again would bring nothing new.
    if (mailDomain == domain)
        return std::nullopt;
    // A row marked unsupported is passed over, and the database gets its chance instead.
    if (auto row = internal::knownForDomain(mailDomain, address); row && row->unsupported.empty()) {
        row->user = std::string(address);
        row->source = "mail-server records";
        return row;
    }
    // This name comes from a DNS answer and goes into a URL, so it has to pass the same check as a
    // typed domain.
    if (!internal::plainHostName(mailDomain))
        return std::nullopt;
    return fromDocument(context, client, kDatabase + mailDomain, address,
                        "Thunderbird settings database (by mail server)");
}

}  // namespace

namespace internal {

std::string domainOf(std::string_view address) {
    const std::string_view trimmed = base::trimSpace(address);
    const auto at = trimmed.find('@');
    if (at == std::string_view::npos)
        return "";
    return base::toLower(trimmed.substr(at + 1));
}

// Keeps the last two labels: "mx1.mail.example.net." becomes "example.net". A name with one dot or
// none comes back whole.
std::string registrable(std::string_view host) {
    std::string name = base::toLower(host);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    const auto last = name.rfind('.');
    // A dot at position 0 must return here, as last - 1 would wrap around and search the whole
    // name.
    if (last == std::string::npos || last == 0)
        return name;
    const auto before = name.rfind('.', last - 1);
    if (before == std::string::npos)
        return name;
    return name.substr(before + 1);
}

bool plainHostName(std::string_view domain) {
    if (domain.empty() || domain.front() == '.' || domain.front() == '-')
        return false;
    for (const char ch : domain) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass, which lets UTF-8 domain names through, while characters with a
        // meaning in URLs, such as : / ? and @, do not.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '.' || c >= 0x80;
        if (!allowed)
            return false;
    }
    return domain.find("..") == std::string_view::npos;
}

}  // namespace internal

std::optional<Settings> Known(std::string_view address) {
    return internal::knownForDomain(internal::domainOf(address), address);
}

// Only a malformed address returns an error. Failed lookups just lead on to the next source, and
// the guess at the end gives a result in any case.
base::Result<Settings> Detect(const base::Context &context, std::string_view typed, const http::Client *client,
                              dnsfix::Resolver *resolver) {
    const std::string address(base::trimSpace(typed));
    const std::string domain = internal::domainOf(address);
    // domainOf splits at the first @, so a second one would end up inside the domain; the count
    // rules that out.
    if (domain.empty() || std::count(address.begin(), address.end(), '@') != 1)
        return base::Error::user(base::quote(address) + " is not an email address");
    if (auto known = Known(address))
        return *known;

    std::optional<http::Client> own;
    if (!client) {
        http::Limits limits;
        limits.timeout = 12s;
        client = &own.emplace(limits);
    }
    std::shared_ptr<dnsfix::Resolver> processResolver;
    if (!resolver) {
        // Held in a local shared_ptr so that the raw pointer stays valid until Detect returns.
        processResolver = dnsfix::resolver();
        resolver = processResolver.get();
    }

    // A domain that is no plain host name could name another host, port or
    // path inside a URL, so only the mail-server records may use it.
    if (internal::plainHostName(domain)) {
        if (auto s = fromDocument(context, *client, kDatabase + domain, address, "Thunderbird settings database"))
            return *s;
        const std::string urls[] = {
            "https://autoconfig." + domain + "/mail/config-v1.1.xml?emailaddress=" + queryEscape(address),
            "https://" + domain + "/.well-known/autoconfig/mail/config-v1.1.xml",
        };
        for (const auto &url : urls)
            if (auto s = fromDocument(context, *client, url, address, "the domain's own settings"))
                return *s;
    }
    if (auto s = byMailServer(context, *client, *resolver, domain, address))
        return *s;
    // Built from the name alone, with no connection made: example.org gives imap.example.org on
    // 993 and smtp.example.org on 465.
    return guess(domain, address);
}

}  // namespace vesk::config
