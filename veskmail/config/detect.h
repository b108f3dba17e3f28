#pragma once
// Settings detection: which servers an address uses and how to sign in,
// from the built-in provider table, the public autoconfig database, the
// domain's own autoconfig documents, its MX records, or at worst a guess.

#include <optional>
#include <string>
#include <string_view>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/config/settings.h"

namespace vesk::http {
class Client;
}
namespace vesk::dnsfix {
class Resolver;
}

namespace vesk::config {

// Fails only for a text that is not an e-mail address. Without a client,
// one whose requests each have 12 s; without a resolver, the process's own.
base::Result<Settings> Detect(const base::Context &context, std::string_view address,
                              const http::Client *client = nullptr, dnsfix::Resolver *resolver = nullptr);

// The provider table's row for the address's domain; unsupported rows match too.
std::optional<Settings> Known(std::string_view address);

// Microsoft 365's own servers.
inline constexpr const char *kMicrosoft365Imap = "outlook.office365.com";
inline constexpr const char *kMicrosoft365Smtp = "smtp.office365.com";

namespace internal {
// The part after the first "@", trimmed and lower-cased; empty without "@".
std::string domainOf(std::string_view address);
// The last two labels of a host name.
std::string registrable(std::string_view host);
// A username template of an autoconfig document filled in for the address.
std::string user(std::string_view pattern, std::string_view address);
// Settings from an autoconfig document; nothing when it is unusable.
std::optional<Settings> fromXML(std::string_view document, std::string_view address, std::string_view source);
// Whether a domain can stand as the host of a URL as it is.
bool plainHostName(std::string_view domain);
}  // namespace internal

}  // namespace vesk::config
