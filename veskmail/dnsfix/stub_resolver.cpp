/*
 * Binds the c-ares look-ups to a fixed server list and a shared table of dead servers, and can put
 * the result in force for the process. The resolver itself never changes after construction; what
 * is learnt about servers lives in the table, which is held by reference and must outlive it.
 */
#include "veskmail/dnsfix/stub_resolver.h"

#include "veskmail/dnsfix/cares_lookup.h"
#include "veskmail/dnsfix/server_list.h"

namespace vesk::dnsfix {
namespace {

class StubResolver : public Resolver {
public:
    StubResolver(std::vector<std::string> servers, DeadTable &table, StubOptions options)
        : servers_(std::move(servers)), table_(table), options_(options) {}

    base::Result<std::vector<netaddr::IpAddress>> lookupHost(const base::Context &context,
                                                         const std::string &name) override {
        return internal::lookupHost(context, name, setup());
    }

    base::Result<std::vector<MxRecord>> lookupMx(const base::Context &context, const std::string &name) override {
        return internal::lookupMx(context, name, setup());
    }

private:
    // Built anew for every look-up, so the order reflects what earlier look-ups have learnt about
    // the servers.
    internal::LookupSetup setup() const {
        return {table_.order(servers_), &table_, options_.tryTimeout, options_.dialTimeout};
    }

    const std::vector<std::string> servers_;
    DeadTable &table_;
    const StubOptions options_;
};

}  // namespace

std::shared_ptr<Resolver> makeStubResolver(std::vector<std::string> servers, DeadTable &table, StubOptions options) {
    return std::make_shared<StubResolver>(std::move(servers), table, options);
}

void Install(const std::string &resolvConfPath) {
    auto list = servers(resolvConfPath);
    // With no servers the resolver in force is left untouched.
    if (list.empty()) {
        return;
    }
    setResolver(makeStubResolver(std::move(list), deadTable()));
}

}  // namespace vesk::dnsfix
