#pragma once
// The process-wide memory of name servers that failed recently. A failed
// server is skipped for two minutes by every look-up of the process, as
// long as another server is still alive.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk::dnsfix {

inline constexpr std::chrono::seconds deadFor{120};

class DeadTable {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit DeadTable(Clock clock = [] { return std::chrono::steady_clock::now(); });

    // The next server to try: the first live one not yet tried, else the
    // first one not yet tried even though it is dead, else nothing.
    std::optional<std::string> pick(const std::vector<std::string> &servers,
                                    const std::set<std::string> &tried);
    // Every server in the order successive picks would take them, judged at
    // one reading of the clock.
    std::vector<std::string> order(const std::vector<std::string> &servers);
    void markDead(const std::string &server);
    bool isDead(const std::string &server);

private:
    std::vector<std::string> orderLocked(const std::vector<std::string> &servers,
                                         const std::set<std::string> &tried,
                                         std::chrono::steady_clock::time_point now) const;

    Clock clock_;
    std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> deadUntil_;
};

// The table every look-up of the process shares.
DeadTable &deadTable();

}  // namespace vesk::dnsfix
