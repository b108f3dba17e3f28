/*
 * Splits and joins address texts and converts IP addresses between text, IpAddress and socket
 * address form. splitHostPort checks only the shape of the text, so its host may be a name and its
 * port any string; parseIp and parsePort judge those parts. An accepted IpAddress goes on to
 * sockaddrFor, where a zone is finally resolved to an interface index. Input that does not fit
 * gives an empty optional.
 */
#include "veskmail/netaddr/address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "veskmail/base/number.h"

namespace vesk::netaddr {

std::optional<HostPort> splitHostPort(std::string_view address) {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host;
    std::size_t hostStart = 0;
    std::size_t afterHost = 0;
    if (!address.empty() && address.front() == '[') {
        // The bracket must close right before the last colon. In "[2001:db8::1]:5353" they sit at
        // 12 and 13; without the port, the last colon is at 10, inside the literal, and the text
        // is refused.
        const auto close = address.find(']');
        if (close == std::string_view::npos || close + 1 != colon) {
            return std::nullopt;
        }
        host = address.substr(1, close - 1);
        hostStart = 1;
        afterHost = close + 1;
    } else {
        host = address.substr(0, colon);
        if (host.find(':') != std::string_view::npos) {
            return std::nullopt;
        }
    }
    // For a bracketed host the offsets step over its own pair. Otherwise both are 0 and the whole
    // text, port included, must be free of brackets.
    if (address.find('[', hostStart) != std::string_view::npos ||
        address.find(']', afterHost) != std::string_view::npos) {
        return std::nullopt;
    }
    return HostPort{std::string(host), std::string(address.substr(colon + 1))};
}

std::string joinHostPort(std::string_view host, std::string_view port) {
    std::string out;
    if (host.find(':') != std::string_view::npos) {
        out.append("[").append(host).append("]");
    } else {
        out.append(host);
    }
    out.append(":").append(port);
    return out;
}

std::optional<IpAddress> parseIp(std::string_view text) {
    IpAddress ip;
    std::string literal(text);
    if (const auto percent = literal.find('%'); percent != std::string::npos) {
        ip.zone = literal.substr(percent + 1);
        literal.resize(percent);
        if (ip.zone.empty()) {
            return std::nullopt;
        }
    }
    if (ip.zone.empty() && inet_pton(AF_INET, literal.c_str(), ip.bytes.data()) == 1) {
        ip.family = AF_INET;
        return ip;
    }
    if (inet_pton(AF_INET6, literal.c_str(), ip.bytes.data()) == 1) {
        ip.family = AF_INET6;
        return ip;
    }
    return std::nullopt;
}

std::string IpAddress::text() const {
    // Large enough for either family with its terminator; the zone is appended to the string,
    // outside this buffer.
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, bytes.data(), buffer, sizeof buffer);
    std::string out(buffer);
    if (!zone.empty()) {
        out.append("%").append(zone);
    }
    return out;
}

// length is written only on success; when the zone cannot be resolved it keeps its old value.
std::optional<sockaddr_storage> IpAddress::sockaddrFor(std::uint16_t port, socklen_t *length) const {
    sockaddr_storage storage{};
    if (family == AF_INET) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        std::memcpy(&in->sin_addr, bytes.data(), 4);
        *length = sizeof(sockaddr_in);
        return storage;
    }
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, bytes.data(), 16);
    if (!zone.empty()) {
        // Names are tried before numbers, so an interface actually called "7" wins over index 7.
        // Index 0 means no interface and is refused.
        unsigned index = if_nametoindex(zone.c_str());
        if (index == 0) {
            const auto numeric = parsePort(zone);  // a zone may also be an interface number
            if (!numeric || *numeric == 0) {
                return std::nullopt;
            }
            index = *numeric;
        }
        in6->sin6_scope_id = index;
    }
    *length = sizeof(sockaddr_in6);
    return storage;
}

// Port and scope id are dropped, so "fe80::1%7" comes back as "fe80::1" with an empty zone. The
// pointer must refer to a complete structure of the family it states.
std::optional<IpAddress> ipFromSockaddr(const sockaddr *address) {
    IpAddress ip;
    if (address->sa_family == AF_INET) {
        ip.family = AF_INET;
        std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, 4);
        return ip;
    }
    if (address->sa_family == AF_INET6) {
        ip.family = AF_INET6;
        std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, 16);
        return ip;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
    // Five digits are enough for 65535; the cap also turns away zero-padded texts such as
    // "000053".
    if (text.size() > 5) {
        return std::nullopt;
    }
    return base::parseDigits<std::uint16_t>(text);
}

}  // namespace vesk::netaddr
