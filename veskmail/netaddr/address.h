#pragma once
// Network address texts as the companion programs write them: "host:port",
// "[v6]:port", and IP literals with an optional "%zone" for link-local
// addresses. Pure text handling, no look-ups.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>

namespace vesk::netaddr {

struct HostPort {
    std::string host;  // without the brackets of an IPv6 literal
    std::string port;  // may be empty ("host:")
};

// Splits "host:port" or "[host]:port"; nothing when the text has no port,
// too many colons or stray brackets.
std::optional<HostPort> splitHostPort(std::string_view address);

// The inverse: brackets a host that contains a colon.
std::string joinHostPort(std::string_view host, std::string_view port);

struct IpAddress {
    int family = AF_INET;            // AF_INET or AF_INET6
    std::array<std::uint8_t, 16> bytes{};
    std::string zone;                // interface of a link-local IPv6 address

    std::string text() const;        // canonical form, zone appended
    // A socket address for this IP and port; nothing when the zone names
    // no interface of this machine.
    std::optional<sockaddr_storage> sockaddrFor(std::uint16_t port, socklen_t *length) const;
    bool operator==(const IpAddress &) const = default;
};

std::optional<IpAddress> parseIp(std::string_view text);
std::optional<IpAddress> ipFromSockaddr(const sockaddr *address);
std::optional<std::uint16_t> parsePort(std::string_view text);

}  // namespace vesk::netaddr
