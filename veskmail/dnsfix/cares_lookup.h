#pragma once
// One look-up on a c-ares channel of its own, run to its end on the calling
// thread and cut short when the context ends. Internal to dnsfix.

#include <chrono>
#include <string>
#include <vector>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/dnsfix/dead_table.h"
#include "veskmail/dnsfix/resolver.h"

namespace vesk::dnsfix::internal {

struct LookupSetup {
    // Servers in the order to ask them; empty: the system's resolv.conf.
    std::vector<std::string> servers;
    // Set: the socket hooks dial our servers and record failures here.
    DeadTable *table = nullptr;
    std::chrono::milliseconds tryTimeout{2000};
    std::chrono::milliseconds dialTimeout{5000};
};

base::Result<std::vector<netaddr::IpAddress>> lookupHost(const base::Context &context, const std::string &name,
                                                     const LookupSetup &setup);
base::Result<std::vector<MxRecord>> lookupMx(const base::Context &context, const std::string &name,
                                             const LookupSetup &setup);

}  // namespace vesk::dnsfix::internal
