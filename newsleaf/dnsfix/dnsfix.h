#pragma once
// newsleaf's own name-server override: every host-name look-up of the
// program goes to a fixed list of servers (those of NEWS_DNS, or two public
// resolvers, then those of resolv.conf), and successive look-ups start at
// successive servers in turn. No server is ever set aside as dead.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "veskmail/dnsfix/resolver.h"

namespace newsleaf::dnsfix {

inline const std::vector<std::string> &builtinServers()
{
    static const std::vector<std::string> servers{"8.8.8.8:53", "1.1.1.1:53"};
    return servers;
}

// The list for a NEWS_DNS value (nothing: unset) and the servers of
// resolv.conf. Empty: leave the system's resolver alone.
std::vector<std::string> servers(const std::optional<std::string> &newsDns, const std::vector<std::string> &system);
// The same for this process: NEWS_DNS and the resolv.conf file.
std::vector<std::string> servers(const std::string &resolvConfPath = "/etc/resolv.conf");

// The order in which one dial tries the servers: every server once, starting
// at the next position of a counter that every dial moves on by one.
class RotatingDial {
public:
    explicit RotatingDial(std::vector<std::string> servers) : servers_(std::move(servers)) {}
    std::vector<std::string> order();
    const std::vector<std::string> &servers() const { return servers_; }

private:
    const std::vector<std::string> servers_;
    std::atomic<std::uint64_t> dials_{0};
};

struct DialOptions {
    // How long one server gets to answer before the next is asked.
    std::chrono::milliseconds tryTimeout{5000};
    // Connection set-up to one server.
    std::chrono::milliseconds dialTimeout{5000};
};

// A resolver over the servers: each look-up is one dial, asking the servers
// in the dial's order until one answers; when all fail, the error is the
// first one of that dial's. A server named by a host name cannot be asked
// (its own look-up would need this very resolver) and fails its turn.
std::shared_ptr<vesk::dnsfix::Resolver> makeResolver(std::vector<std::string> servers, DialOptions options = {});

// Makes that resolver the process's, unless the list is empty. Once, at
// start-up, before any look-up.
void Install(const std::string &resolvConfPath = "/etc/resolv.conf");

}  // namespace newsleaf::dnsfix
