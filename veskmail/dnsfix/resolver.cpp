/*
 * Answers the process's name look-ups through one replaceable object. The pointer to it is copied
 * under a mutex and used outside it, so a slow look-up blocks no other caller and a replaced
 * resolver lives until its last user lets go. Until another is set, host names go to getaddrinfo
 * and MX queries to the c-ares code with a default setup.
 */
#include "veskmail/dnsfix/resolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <random>

#include "veskmail/dnsfix/cares_lookup.h"

namespace vesk::dnsfix {
namespace {

using base::Error;

class SystemResolver : public Resolver {
public:
    // getaddrinfo cannot be interrupted; the context is honoured before and
    // after it, and the system's own time-outs bound the call.
    base::Result<std::vector<netaddr::IpAddress>> lookupHost(const base::Context &context,
                                                         const std::string &name) override {
        // A literal is returned as it is, even when the context has already ended, because it
        // needs no query.
        if (auto literal = netaddr::parseIp(name)) {
            return std::vector<netaddr::IpAddress>{*literal};
        }
        if (auto why = context.err()) {
            return *why;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
        // The context is asked before the status, so a cancel or deadline during the call wins
        // over its outcome; a list already delivered must still be freed.
        if (auto why = context.err()) {
            if (found) {
                freeaddrinfo(found);
            }
            return *why;
        }
        if (status != 0) {
            const bool missing = status == EAI_NONAME || status == EAI_NODATA;
            return Error::dns(name, "lookup " + name + ": " + (missing ? "no such host" : gai_strerror(status)));
        }
        std::vector<netaddr::IpAddress> addresses;
        for (auto *node = found; node; node = node->ai_next) {
            if (auto ip = netaddr::ipFromSockaddr(node->ai_addr);
                ip && std::find(addresses.begin(), addresses.end(), *ip) == addresses.end()) {
                addresses.push_back(*ip);
            }
        }
        freeaddrinfo(found);
        // Stable, so each family keeps the order getaddrinfo chose: v6a, v4a, v6b, v4b becomes
        // v4a, v4b, v6a, v6b.
        std::stable_partition(addresses.begin(), addresses.end(),
                              [](const netaddr::IpAddress &ip) { return ip.family == AF_INET; });
        return addresses;
    }

    base::Result<std::vector<MxRecord>> lookupMx(const base::Context &context, const std::string &name) override {
        return internal::lookupMx(context, name, internal::LookupSetup{});
    }
};

std::mutex resolverMutex;
std::shared_ptr<Resolver> current;

}  // namespace

std::shared_ptr<Resolver> systemResolver() {
    static const auto system = std::make_shared<SystemResolver>();
    return system;
}

std::shared_ptr<Resolver> resolver() {
    std::lock_guard lock(resolverMutex);
    // Null stands for the system resolver, so setResolver(nullptr) undoes an installation.
    return current ? current : systemResolver();
}

void setResolver(std::shared_ptr<Resolver> replacement) {
    std::lock_guard lock(resolverMutex);
    current = std::move(replacement);
}

void sortMx(std::vector<MxRecord> &records) {
    static std::mutex randomMutex;
    static std::mt19937 random{std::random_device{}()};
    {
        // The generator is shared by all threads, hence the lock. The stable sort below leaves
        // records of equal preference in the random order they get here.
        std::lock_guard lock(randomMutex);
        std::shuffle(records.begin(), records.end(), random);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const MxRecord &a, const MxRecord &b) { return a.preference < b.preference; });
}

}  // namespace vesk::dnsfix
