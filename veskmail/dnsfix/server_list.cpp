/*
 * Turns the text of MAIL_DNS and of a resolv.conf into one ordered list of "host:port" strings
 * without duplicates. Both sources pass through withPort, so a bare address and the same one with
 * ":53" compare equal as plain strings. An empty list is an answer and not a failure: it leaves
 * the system resolver in place. Entries that do not fit, such as a keyword without an address, are
 * skipped without an error.
 */
#include "veskmail/dnsfix/server_list.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unordered_set>

#include "veskmail/base/text.h"
#include "veskmail/netaddr/address.h"

namespace vesk::dnsfix {
namespace {

constexpr std::size_t maxLineBytes = 65536;  // a longer line ends the reading

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !isSpace(text[i])) {
            ++i;
        }
        if (i > start) {
            out.push_back(text.substr(start, i - start));
        }
    }
    return out;
}

// Expects text that withPort has completed, since the host is only found when the port can be
// split off.
bool hostIsIp(const std::string &address) {
    const auto split = netaddr::splitHostPort(address);
    return split && netaddr::parseIp(split->host).has_value();
}

}  // namespace

// Splitting is tried first, because a colon alone does not tell a port from an IPv6 address. What
// has a colon but does not split is taken for bare IPv6 and bracketed.
std::string withPort(std::string_view address) {
    if (address.empty() || netaddr::splitHostPort(address)) {
        return std::string(address);
    }
    if (address.find(':') == std::string_view::npos) {
        return std::string(address) + ":53";
    }
    return "[" + std::string(address) + "]:53";
}

std::vector<std::string> systemServers(std::istream &resolvConf) {
    std::vector<std::string> out;
    std::string line;
    while (true) {
        line.clear();
        bool ended = false;
        char c;
        while (resolvConf.get(c)) {
            if (c == '\n') {
                ended = true;
                break;
            }
            // Checked before the byte is stored, so a line holds at most 65535 bytes without its
            // line feed. The servers found so far are kept.
            if (line.size() + 1 >= maxLineBytes) {
                return out;
            }
            line.push_back(c);
        }
        // Nothing after the last line feed means the end. A last line that lacks one is still
        // parsed, and the loop is left at its bottom.
        if (!ended && line.empty()) {
            return out;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string_view rest(line);
        rest = rest.substr(0, rest.find_first_of("#;"));
        const auto words = fields(rest);
        if (words.size() >= 2 && words[0] == "nameserver") {
            if (auto server = withPort(words[1]); !server.empty()) {
                out.push_back(std::move(server));
            }
        }
        if (!ended) {
            return out;
        }
    }
}

std::vector<std::string> systemServers(const std::string &resolvConfPath) {
    std::ifstream file(resolvConfPath, std::ios::binary);
    if (!file) {
        return {};
    }
    return systemServers(file);
}

std::vector<std::string> servers(const std::optional<std::string> &mailDns,
                                 const std::vector<std::string> &system) {
    // The trimmed value is a view into this string, which must therefore live to the end of the
    // function.
    const std::string raw = mailDns.value_or("");
    const std::string_view value = trim(raw);
    if (base::equalFoldAscii(value, "system")) {
        return {};
    }
    std::vector<std::string> list;
    if (!value.empty()) {
        std::size_t start = 0;
        // The bound includes the size, so an empty last entry gets its pass too. For "a,b" start
        // takes the values 0 and 2, then 4, which is past the size of 3.
        while (start <= value.size()) {
            const auto comma = std::min(value.find(',', start), value.size());
            auto server = withPort(trim(value.substr(start, comma - start)));
            if (!server.empty() && hostIsIp(server)) {
                list.push_back(std::move(server));
            }
            start = comma + 1;
        }
        list.insert(list.end(), system.begin(), system.end());
    } else {
        // A blank value counts as unset. Only this branch adds the built-in pair; a value of mere
        // commas goes through the other one and does without it.
        list = system;
        list.insert(list.end(), builtinServers().begin(), builtinServers().end());
    }
    std::unordered_set<std::string> seen;
    std::vector<std::string> unique;
    for (auto &server : list) {
        // The first occurrence wins, which keeps the order of priority. The set holds its own
        // copy, so the string can be moved on.
        if (seen.insert(server).second) {
            unique.push_back(std::move(server));
        }
    }
    return unique;
}

std::vector<std::string> servers(const std::string &resolvConfPath) {
    const char *value = std::getenv("MAIL_DNS");
    if (value && base::equalFoldAscii(trim(value), "system")) {
        return {};
    }
    return servers(value ? std::optional<std::string>(value) : std::nullopt, systemServers(resolvConfPath));
}

}  // namespace vesk::dnsfix
