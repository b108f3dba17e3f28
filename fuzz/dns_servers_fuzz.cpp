// The resolver's server list: a MAIL_DNS value (the input's first line,
// unless the input starts with "!", which stands for an unset variable) and
// a resolv.conf text (the rest). Properties: the list has no duplicates,
// "system" in any case keeps the system resolver, an unset variable always
// ends in the built-in pair, and every IP address in the list is written in
// a form that reads back as the same address.
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/dnsfix/server_list.h"
#include "veskmail/netaddr/address.h"

namespace {

bool saysSystem(std::string value)
{
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    value.erase(value.begin(), std::find_if(value.begin(), value.end(), notSpace));
    value.erase(std::find_if(value.rbegin(), value.rend(), notSpace).base(), value.end());
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value == "system";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = vesk::fuzz::asText(data, size);
    std::optional<std::string> mailDns;
    std::string_view resolvConf = text;
    if (!text.starts_with('!')) {
        const auto lf = text.find('\n');
        mailDns = std::string(text.substr(0, lf));
        resolvConf = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    std::istringstream file{std::string(resolvConf)};
    const auto system = vesk::dnsfix::systemServers(file);
    const auto list = vesk::dnsfix::servers(mailDns, system);

    VESK_FUZZ_CHECK(std::set<std::string>(list.begin(), list.end()).size() == list.size(), "a server listed twice");
    if (mailDns && saysSystem(*mailDns))
        VESK_FUZZ_CHECK(list.empty(), "\"system\" did not keep the system resolver");
    if (!mailDns)
        for (const auto &builtin : vesk::dnsfix::builtinServers())
            VESK_FUZZ_CHECK(std::find(list.begin(), list.end(), builtin) != list.end(), "a built-in server left out");
    for (const auto &server : list) {
        VESK_FUZZ_CHECK(!server.empty(), "an empty server");
        const auto split = vesk::netaddr::splitHostPort(server);
        if (!split)
            continue;
        if (const auto ip = vesk::netaddr::parseIp(split->host)) {
            const auto again = vesk::netaddr::parseIp(ip->text());
            VESK_FUZZ_CHECK(again && *again == *ip, "an address that does not read back: " + server);
        }
    }
    return 0;
}
