/*
 * Works out which name servers to ask and in which order. The list comes from the variable's value
 * or the built-in servers, followed by the system's servers that are not in it yet. RotatingDial
 * then hands out its list from the next starting point on each call.
 */
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "newsleaf/dnsfix/dnsfix.h"
#include "veskmail/base/text.h"
#include "veskmail/dnsfix/server_list.h"

namespace newsleaf::dnsfix {

std::vector<std::string> servers(const std::optional<std::string> &newsDns, const std::vector<std::string> &system)
{
    const std::string raw = newsDns.value_or("");
    // Unset, empty and blank values all end up empty here and select the built-in servers.
    const std::string_view value = vesk::base::trimSpace(raw);
    if (vesk::base::equalFoldAscii(value, "system"))
        return {};
    std::vector<std::string> list;
    if (value.empty()) {
        list = builtinServers();
    } else {
        std::size_t start = 0;
        while (start <= value.size()) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            std::string server = vesk::dnsfix::withPort(vesk::base::trimSpace(value.substr(start, comma - start)));
            // Repeats among the named servers stay: each is a turn of its own.
            if (!server.empty())
                list.push_back(std::move(server));
            start = comma + 1;
        }
    }
    std::unordered_set<std::string> present(list.begin(), list.end());
    for (const auto &server : system)
        if (present.insert(server).second)
            list.push_back(server);
    return list;
}

std::vector<std::string> servers(const std::string &resolvConfPath)
{
    const char *value = std::getenv("NEWS_DNS");
    const auto newsDns = value ? std::optional<std::string>(value) : std::nullopt;
    // Tested here as well so that resolv.conf is not read at all in this case.
    if (vesk::base::equalFoldAscii(vesk::base::trimSpace(newsDns.value_or("")), "system"))
        return {};
    return servers(newsDns, vesk::dnsfix::systemServers(resolvConfPath));
}

std::vector<std::string> RotatingDial::order()
{
    // Relaxed order is enough: concurrent dials need only distinct numbers, and the counter guards
    // no other data.
    const std::uint64_t dial = dials_.fetch_add(1, std::memory_order_relaxed);
    std::vector<std::string> ordered;
    if (servers_.empty())
        return ordered;
    ordered.reserve(servers_.size());
    // Dial 4 over three servers starts at 4 % 3 = 1 and gives positions 1, 2, 0.
    const std::size_t start = std::size_t(dial % servers_.size());
    for (std::size_t i = 0; i < servers_.size(); ++i)
        ordered.push_back(servers_[(start + i) % servers_.size()]);
    return ordered;
}

}  // namespace newsleaf::dnsfix
