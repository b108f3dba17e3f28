/*
 * Wraps a stub resolver so that successive look-ups begin at successive servers. Each look-up
 * takes the next order from the one RotatingDial, builds a stub resolver over it with an empty
 * table of dead servers, forwards the call and drops both. The dial's counter is thus the only
 * changing state that look-ups share, host and MX look-ups alike. Install puts such a resolver in
 * place for the process.
 */
#include "newsleaf/dnsfix/dnsfix.h"
#include "veskmail/dnsfix/stub_resolver.h"

namespace newsleaf::dnsfix {
namespace {

using vesk::base::Context;
using vesk::base::Result;

class RotatingResolver : public vesk::dnsfix::Resolver {
public:
    RotatingResolver(std::vector<std::string> servers, DialOptions options)
        : dial_(std::move(servers)), options_(options)
    {
    }

    Result<std::vector<vesk::netaddr::IpAddress>> lookupHost(const Context &context, const std::string &name) override
    {
        // Declared ahead of the call because the stub resolver gets it by reference and must not
        // outlive it.
        vesk::dnsfix::DeadTable forgotten;
        return oneDial(forgotten)->lookupHost(context, name);
    }

    Result<std::vector<vesk::dnsfix::MxRecord>> lookupMx(const Context &context, const std::string &name) override
    {
        vesk::dnsfix::DeadTable forgotten;
        return oneDial(forgotten)->lookupMx(context, name);
    }

private:
    // The servers in this dial's order over a table that lives for this
    // look-up alone, so what fails now is tried again at its next turn.
    std::shared_ptr<vesk::dnsfix::Resolver> oneDial(vesk::dnsfix::DeadTable &table)
    {
        return vesk::dnsfix::makeStubResolver(dial_.order(), table, {options_.tryTimeout, options_.dialTimeout});
    }

    RotatingDial dial_;
    const DialOptions options_;
};

}  // namespace

std::shared_ptr<vesk::dnsfix::Resolver> makeResolver(std::vector<std::string> servers, DialOptions options)
{
    return std::make_shared<RotatingResolver>(std::move(servers), options);
}

void Install(const std::string &resolvConfPath)
{
    auto list = servers(resolvConfPath);
    if (list.empty())
        return;
    vesk::dnsfix::setResolver(makeResolver(std::move(list)));
}

}  // namespace newsleaf::dnsfix
