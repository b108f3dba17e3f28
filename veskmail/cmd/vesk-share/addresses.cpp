/*
 * Finds the machine's IPv4 addresses and writes them as http URLs. systemInterfaces copies the
 * system's list, one entry per address, so an interface with two addresses appears twice. urls
 * filters, formats and orders such a list without asking the system, and AnnouncedUrls remembers
 * the last result so that a caller can tell when it has changed.
 */
#include "veskmail/cmd/vesk-share/addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace vesk::share {

namespace {

// Accepts four bytes, or sixteen that hold an IPv4-mapped address (::ffff:a.b.c.d). v4 then points
// into a, so it's valid only while a is unchanged; on false it isn't set.
bool ipv4(const std::vector<unsigned char> &a, const unsigned char *&v4) {
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (a.size() == 4) {
        v4 = a.data();
        return true;
    }
    if (a.size() == 16 && std::memcmp(a.data(), mapped, 12) == 0) {
        v4 = a.data() + 12;
        return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> urls(int port, const std::vector<InterfaceAddress> &interfaces) {
    std::vector<std::string> out;
    for (const InterfaceAddress &i : interfaces) {
        const unsigned char *v4 = nullptr;
        if (!i.up || i.loopback || !ipv4(i.address, v4)) continue;
        out.push_back("http://" + std::to_string(v4[0]) + "." + std::to_string(v4[1]) + "." + std::to_string(v4[2]) +
                      "." + std::to_string(v4[3]) + ":" + std::to_string(port));
    }
    // A stable sort moves the 10.11.99. addresses to the front and otherwise keeps the listed
    // order within both groups.
    std::stable_sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) {
        return a.find("10.11.99.") != std::string::npos && b.find("10.11.99.") == std::string::npos;
    });
    return out;
}

bool AnnouncedUrls::changed(const std::vector<std::string> &list) {
    std::string joined;
    for (const auto &s : list) joined += (joined.empty() ? "" : " ") + s;
    // Before the first call last_ holds nothing, which differs even from an empty string, so a
    // first empty list counts as a change.
    if (last_ == joined) return false;
    last_ = std::move(joined);
    return true;
}

std::vector<InterfaceAddress> systemInterfaces() {
    std::vector<InterfaceAddress> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // The system may list an interface without an address.
        if (!i->ifa_addr) continue;
        InterfaceAddress a{(i->ifa_flags & IFF_UP) != 0, (i->ifa_flags & IFF_LOOPBACK) != 0, {}};
        if (i->ifa_addr->sa_family == AF_INET) {
            const auto *sin = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
            const auto *b = reinterpret_cast<const unsigned char *>(&sin->sin_addr);
            // The address is stored in network order, so the bytes are already in the order
            // they're printed.
            a.address.assign(b, b + 4);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(i->ifa_addr);
            const auto *b = reinterpret_cast<const unsigned char *>(&sin6->sin6_addr);
            a.address.assign(b, b + 16);
        } else {
            // Other families, such as link-layer addresses, give no entry.
            continue;
        }
        out.push_back(std::move(a));
    }
    freeifaddrs(list);
    return out;
}

}  // namespace vesk::share
