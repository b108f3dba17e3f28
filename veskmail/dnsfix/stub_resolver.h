#pragma once
// The fallback resolver: c-ares talking to our own ordered server list. Each
// look-up gets a channel of its own (channels are not thread-safe) whose
// servers are ordered live-first by the dead table, and whose socket hooks
// are the dial procedure: a server that cannot be connected, whose reads fail
// (end of stream excepted), or that never answers a query it was sent is
// marked dead.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "veskmail/dnsfix/dead_table.h"
#include "veskmail/dnsfix/resolver.h"

namespace vesk::dnsfix {

struct StubOptions {
    // How long one server gets to answer one query before the next is asked.
    std::chrono::milliseconds tryTimeout{2000};
    // Connection set-up to a server (matters for TCP).
    std::chrono::milliseconds dialTimeout{5000};
};

std::shared_ptr<Resolver> makeStubResolver(std::vector<std::string> servers, DeadTable &table,
                                           StubOptions options = {});

// Computes the server list from MAIL_DNS and resolv.conf and, when it is
// not empty, makes the fallback resolver the process-wide one. Call once,
// first thing, before any look-up.
void Install(const std::string &resolvConfPath = "/etc/resolv.conf");

}  // namespace vesk::dnsfix
