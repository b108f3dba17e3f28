// Which addresses web pictures may come from: the public internet only, so
// a message cannot make the tablet reach into the network it sits in.

#include "veskmail/pictures/pictures.h"

namespace vesk::pictures {

namespace {

struct Range {
    std::uint8_t prefix[4];
    int bits;
};

bool within(const std::uint8_t *bytes, const std::uint8_t *prefix, int bits) {
    for (int i = 0; bits > 0; ++i, bits -= 8) {
        const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
        if ((bytes[i] & mask) != (prefix[i] & mask))
            return false;
    }
    return true;
}

bool publicV4(const std::uint8_t *b) {
    static constexpr Range kClosed[] = {
        {{0, 0, 0, 0}, 32},       // unspecified
        {{127, 0, 0, 0}, 8},      // loopback
        {{10, 0, 0, 0}, 8},       // private
        {{172, 16, 0, 0}, 12},
        {{192, 168, 0, 0}, 16},
        {{169, 254, 0, 0}, 16},   // link-local
        {{224, 0, 0, 0}, 4},      // multicast
        {{100, 64, 0, 0}, 10},    // shared address space (carrier-grade NAT)
    };
    for (const auto &range : kClosed)
        if (within(b, range.prefix, range.bits))
            return false;
    return true;
}

bool publicV6(const std::uint8_t *b) {
    static constexpr std::uint8_t kZero[16] = {};
    if (std::equal(b, b + 15, kZero) && (b[15] == 0 || b[15] == 1))  // unspecified, loopback
        return false;
    static constexpr std::uint8_t kUnique[] = {0xFC}, kLinkLocal[] = {0xFE, 0x80}, kMulticast[] = {0xFF};
    return !within(b, kUnique, 7) && !within(b, kLinkLocal, 10) && !within(b, kMulticast, 8);
}

}  // namespace

bool publicAddr(const netaddr::IpAddress &address) {
    const std::uint8_t *b = address.bytes.data();
    if (address.family == AF_INET)
        return publicV4(b);
    // An IPv4 address in IPv6 form is judged as the IPv4 address it is.
    static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(b, b + 12, kMapped))
        return publicV4(b + 12);
    return publicV6(b);
}

base::Result<void> publicOnly(const netaddr::IpAddress &address) {
    if (!publicAddr(address))
        return base::Error::other("web picture: " + address.text() + " is not a public address");
    return {};
}

}  // namespace vesk::pictures
