/*
 * Remembers for each server the moment until which it counts as dead, and orders server lists by
 * that. Both pick() and order() go through orderLocked(), so they cannot disagree about the order.
 * The public methods take the mutex, and the clock is read while it is held.
 */
#include "veskmail/dnsfix/dead_table.h"

namespace vesk::dnsfix {

DeadTable::DeadTable(Clock clock) : clock_(std::move(clock)) {}

// The caller must hold mutex_. Servers in tried are left out entirely, dead or not.
std::vector<std::string> DeadTable::orderLocked(const std::vector<std::string> &servers,
                                                const std::set<std::string> &tried,
                                                std::chrono::steady_clock::time_point now) const {
    std::vector<std::string> live;
    std::vector<std::string> dead;
    for (const auto &server : servers) {
        if (tried.count(server)) {
            continue;
        }
        const auto entry = deadUntil_.find(server);
        // Strictly less: a server marked at 0 s is still dead at 120 s. Expired entries stay in
        // the map and simply count as live.
        if (entry == deadUntil_.end() || entry->second < now) {
            live.push_back(server);
        } else {
            dead.push_back(server);
        }
    }
    live.insert(live.end(), dead.begin(), dead.end());
    return live;
}

std::optional<std::string> DeadTable::pick(const std::vector<std::string> &servers,
                                           const std::set<std::string> &tried) {
    std::lock_guard lock(mutex_);
    auto ordered = orderLocked(servers, tried, clock_());
    if (ordered.empty()) {
        return std::nullopt;
    }
    return ordered.front();
}

std::vector<std::string> DeadTable::order(const std::vector<std::string> &servers) {
    std::lock_guard lock(mutex_);
    return orderLocked(servers, {}, clock_());
}

void DeadTable::markDead(const std::string &server) {
    std::lock_guard lock(mutex_);
    // Overwrites an earlier deadline, so a repeated failure restarts the full period.
    deadUntil_[server] = clock_() + deadFor;
}

bool DeadTable::isDead(const std::string &server) {
    std::lock_guard lock(mutex_);
    const auto entry = deadUntil_.find(server);
    return entry != deadUntil_.end() && !(entry->second < clock_());
}

DeadTable &deadTable() {
    static DeadTable table;
    return table;
}

}  // namespace vesk::dnsfix
