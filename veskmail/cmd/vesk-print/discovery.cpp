/*
 * Finds printers on the local network by asking DNS service questions over UDP and writing one
 * JSON line for each printer found. The loop in discover sends the questions and hands every
 * datagram to browser::take, which gathers names, ports, hosts and addresses across datagrams, as
 * they may come in any order. A service is written once its port, host and address are all known,
 * and written_ keeps it from being written again. Hosts still without an address go back into the
 * next round of questions.
 */
#include "veskmail/cmd/vesk-print/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-print/mdns.h"

namespace vesk::print {
namespace {

using Json = base::Json;

// An absent key counts as false. Comparing with a small t is enough because take lowers these
// values, so "color=T" is true as well.
bool isTrue(const std::map<std::string, std::string> &txt, const char *key) {
    auto it = txt.find(key);
    return it != txt.end() && it->second == "t";
}

Json foundLine(const service &s, const std::string &address) {
    std::string_view instance = s.instance;
    // Matches both "._ipp." and "._ipps.", so "Office\032Jet._ipp._tcp.local" leaves
    // "Office\032Jet", which unescapeInstance turns into "Office Jet". A name that starts with the
    // suffix is kept whole, so the label isn't empty.
    std::size_t cut = instance.find("._ipp");
    std::string_view label = cut == std::string_view::npos || cut == 0 ? instance : instance.substr(0, cut);
    std::string path = "ipp/print";
    // A leading slash is dropped because the address below adds its own: "/ipp/print" and
    // "ipp/print" give the same result.
    if (auto rp = s.txt.find("rp"); rp != s.txt.end() && !rp->second.empty())
        path = rp->second.starts_with('/') ? rp->second.substr(1) : rp->second;
    Json line;
    line["name"] = unescapeInstance(label);
    line["uri"] = std::string(s.secure ? "ipps" : "ipp") + "://" + address + ":" + std::to_string(s.port) + "/" + path;
    if (auto ty = s.txt.find("ty"); ty != s.txt.end() && !ty->second.empty())
        line["model"] = ty->second;
    line["color"] = isTrue(s.txt, "color");
    line["duplex"] = isTrue(s.txt, "duplex");
    line["secure"] = s.secure;
    return line;
}

}  // namespace

std::string unescapeInstance(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        if (text.size() - i > 3 && text[i + 1] >= '0' && text[i + 1] <= '9') {
            int value = 0;
            for (std::size_t k = i + 1; k < i + 4 && text[k] >= '0' && text[k] <= '9'; ++k)
                value = value * 10 + (text[k] - '0');
            // The digits are decimal, so "\032" gives byte 32, a space. Three digits can reach
            // 999, so anything above 255 is held at 255 to fit a byte.
            out += static_cast<char>(value > 255 ? 255 : value);
            i += 3;
            continue;
        }
        out += text[++i];
    }
    return out;
}

// TXT and SRV records may come before the PTR record that names the service, so the entry is made
// on first sight. Only a new entry gets its name and secure flag; an existing one keeps what it
// has gathered.
service &browser::serviceOf(const std::string &name) {
    auto [it, made] = services_.try_emplace(name);
    if (made) {
        it->second.instance = name;
        it->second.secure = name.find("._ipps.") != std::string::npos;
    }
    return it->second;
}

std::vector<Json> browser::take(std::string_view datagram) {
    for (const record &r : records(datagram)) {
        switch (r.typ) {
        case dnsType::a:
            if (r.data.size() == 4) {
                char text[INET_ADDRSTRLEN];
                if (inet_ntop(AF_INET, r.data.data(), text, sizeof text))
                    addresses_[r.name] = text;
            }
            break;
        case dnsType::ptr:
            if (r.name.find("_ipp") != std::string::npos)
                if (auto instance = readName(datagram, r.start)) {
                    std::string key = base::toLower(instance->name);
                    // An entry that TXT or SRV already made is left alone; writing over it would
                    // lose its port and texts.
                    if (!services_.contains(key))
                        services_[key] = {instance->name, "", 0, {}, r.name.find("_ipps.") != std::string::npos};
                }
            break;
        case dnsType::txt: {
            service &s = serviceOf(r.name);
            for (std::size_t pos = 0; pos < r.data.size();) {
                std::size_t length = static_cast<unsigned char>(r.data[pos]);
                // The loop condition keeps pos below the size, so the subtraction can't wrap. An
                // entry that claims more bytes than remain ends the record.
                if (r.data.size() - pos - 1 < length)
                    break;
                std::string_view entry = r.data.substr(pos + 1, length);
                // Moves on before the check for "=", or an entry without one would be read
                // forever.
                pos += 1 + length;
                std::size_t eq = entry.find('=');
                if (eq == std::string_view::npos)
                    continue;
                std::string key = base::toLower(entry.substr(0, eq));
                std::string_view value = entry.substr(eq + 1);
                // The model is shown to people and the path may depend on case, so these two keep
                // theirs.
                s.txt[key] = key == "ty" || key == "rp" ? std::string(value) : base::toLower(value);
            }
            break;
        }
        case dnsType::srv:
            // Priority, weight and port take two bytes each, and the target needs at least one
            // more. The port is in bytes 4 and 5: 2 and 119 give 2 * 256 + 119 = 631.
            if (r.data.size() >= 7) {
                service &s = serviceOf(r.name);
                s.port = static_cast<unsigned char>(r.data[4]) << 8 | static_cast<unsigned char>(r.data[5]);
                auto target = readName(datagram, r.start + 6);
                s.target = target ? target->name : "";
            }
            break;
        default:
            break;
        }
    }

    std::vector<Json> lines;
    for (const auto &[key, s] : services_) {
        // Every service is looked at again after each datagram, since the record just read may
        // have completed one seen earlier.
        if (written_.contains(key) || s.target.empty() || s.port == 0)
            continue;
        auto address = addresses_.find(base::toLower(s.target));
        if (address == addresses_.end())
            continue;
        // A printer that offers both forms is listed by its plain one. The key is rewritten from
        // "._ipps._tcp" (11 characters) to "._ipp._tcp", and the secure entry is passed over if
        // that twin has a port.
        if (s.secure) {
            std::string plain = key;
            if (auto at = plain.find("._ipps._tcp"); at != std::string::npos)
                plain.replace(at, 11, "._ipp._tcp");
            if (auto twin = services_.find(plain); twin != services_.end() && twin->second.port != 0)
                continue;
        }
        lines.push_back(foundLine(s, address->second));
        written_.insert(key);
    }
    return lines;
}

std::vector<std::string> browser::missingAddresses() const {
    std::vector<std::string> names;
    for (const auto &[key, s] : services_)
        if (!s.target.empty() && !addresses_.contains(base::toLower(s.target)))
            names.push_back(s.target);
    return names;
}

// Fails only if the socket can't be made or bound. Lost questions and a network without printers
// both end as success, the latter with no lines.
base::Result<void> discover(base::LineSink &out, const browseSettings &settings) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return base::Error::user(std::string("Can't look for printers: ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Port 0 on any address lets the system pick a free port, to which the answers come back.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
        return base::Error::user(std::string("Can't look for printers: ") + std::strerror(errno));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(settings.port));
    inet_pton(AF_INET, settings.address.c_str(), &to.sin_addr);
    auto send = [&](const std::string &message) {
        (void)::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };

    using clock = std::chrono::steady_clock;
    browser state;
    const auto deadline = clock::now() + settings.duration;
    // Due at once, so the first questions go out before the first wait.
    auto nextSend = clock::now();
    std::string buffer(9000, '\0');
    while (clock::now() < deadline) {
        if (clock::now() >= nextSend) {
            send(question({"_ipp._tcp.local", "_ipps._tcp.local"}, dnsType::ptr));
            if (auto missing = state.missingAddresses(); !missing.empty())
                send(question(missing, dnsType::a));
            nextSend = clock::now() + settings.resend;
        }
        pollfd p{fd, POLLIN, 0};
        // The wait is bounded so that the deadline and the next resend are checked even when
        // nothing arrives.
        if (::poll(&p, 1, static_cast<int>(settings.wait.count())) <= 0)
            continue;
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            continue;
        for (const auto &line : state.take(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            if (auto text = base::encodeLine(line))
                out.writeLine(*text);
    }
    return {};
}

}  // namespace vesk::print
