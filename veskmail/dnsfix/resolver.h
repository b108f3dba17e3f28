#pragma once
// The process-wide name resolver. Every network user of the companion
// programs asks it (the dialer, the HTTP client, MX look-ups), so that once
// the fallback resolver is installed, no look-up of the process bypasses it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/netaddr/address.h"

namespace vesk::dnsfix {

struct MxRecord {
    std::string host;  // without the trailing dot
    std::uint16_t preference = 0;
};

class Resolver {
public:
    virtual ~Resolver() = default;
    // The addresses of a host name, IPv4 first. A failure is a Dns error
    // carrying the name.
    virtual base::Result<std::vector<netaddr::IpAddress>> lookupHost(const base::Context &context,
                                                                 const std::string &name) = 0;
    // Mail exchangers by preference; equal preferences in random order.
    virtual base::Result<std::vector<MxRecord>> lookupMx(const base::Context &context, const std::string &name) = 0;
};

// The resolver in force: the system's own until the fallback is installed.
std::shared_ptr<Resolver> resolver();
// Replaces it; only at start-up, before other threads look names up.
void setResolver(std::shared_ptr<Resolver> replacement);

// The operating system's resolver (getaddrinfo; MX through c-ares with the
// system's resolv.conf servers).
std::shared_ptr<Resolver> systemResolver();

// Orders MX records by preference and shuffles those of equal preference.
void sortMx(std::vector<MxRecord> &records);

}  // namespace vesk::dnsfix
