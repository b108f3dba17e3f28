#pragma once
// Which name servers the fallback resolver talks to, in order: the servers
// named by MAIL_DNS, those of resolv.conf, and a built-in public pair.

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::dnsfix {

inline const std::vector<std::string> &builtinServers() {
    static const std::vector<std::string> servers{"8.8.8.8:53", "1.1.1.1:53"};
    return servers;
}

// One address with its port: "host:port" stays, a bare host gets ":53", a
// bare IPv6 address is bracketed first.
std::string withPort(std::string_view address);

// The "nameserver" entries of a resolv.conf text.
std::vector<std::string> systemServers(std::istream &resolvConf);
// The same for a file; a file that cannot be opened names no servers.
std::vector<std::string> systemServers(const std::string &resolvConfPath);

// The server list for a MAIL_DNS value (nothing: unset) and the system's
// servers. Empty means: keep the system resolver. MAIL_DNS entries that are
// not IP addresses are left out, since looking them up would need the very
// resolver they configure.
std::vector<std::string> servers(const std::optional<std::string> &mailDns,
                                 const std::vector<std::string> &system);

// The list for this process: MAIL_DNS and the resolv.conf file (read only
// when MAIL_DNS does not say "system").
std::vector<std::string> servers(const std::string &resolvConfPath = "/etc/resolv.conf");

}  // namespace vesk::dnsfix
