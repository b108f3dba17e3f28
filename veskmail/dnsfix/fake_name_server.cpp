#include "veskmail/dnsfix/fake_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vesk::dnsfix::testing {
namespace {

// Throws if no socket can be made, but returns -1 if the bind fails, so that the constructor can
// try another port. On success the caller owns the descriptor.
int boundSocket(int type, std::uint16_t port, std::uint16_t *chosen) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    // With port 0 the kernel picks the port, so the real number has to be read back from the
    // socket.
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    *chosen = ntohs(address.sin_port);
    return fd;
}

// DNS integers are big-endian: 300 goes out as the bytes 1 and 44.
void put16(std::string &out, unsigned value) {
    out.push_back(char((value >> 8) & 0xff));
    out.push_back(char(value & 0xff));
}

// Writes each label behind its length byte and ends with a zero: "mx.test" becomes 2 "mx" 4 "test"
// 0. A trailing dot adds no extra label.
void putName(std::string &out, const std::string &name) {
    std::size_t start = 0;
    while (start < name.size()) {
        const auto dot = std::min(name.find('.', start), name.size());
        out.push_back(char(dot - start));
        out.append(name, start, dot - start);
        start = dot + 1;
    }
    out.push_back('\0');
}

// The question name (lower case, no trailing dot), its type, and where the
// question ends; nothing for a message we cannot read.
bool readQuestion(const std::string &query, std::string *name, unsigned *type, std::size_t *end) {
    // The question follows the fixed 12-byte header.
    std::size_t at = 12;
    name->clear();
    while (at < query.size()) {
        const auto length = static_cast<unsigned char>(query[at++]);
        if (length == 0) {
            break;
        }
        // Label lengths stop at 63; larger values include compression pointers, which are not
        // followed here.
        if (length > 63 || at + length > query.size()) {
            return false;
        }
        if (!name->empty()) {
            name->push_back('.');
        }
        for (std::size_t i = 0; i < length; ++i) {
            name->push_back(char(std::tolower(static_cast<unsigned char>(query[at + i]))));
        }
        at += length;
    }
    // Type and class take two bytes each. This also catches a name that ran out of bytes before
    // its closing zero.
    if (at + 4 > query.size()) {
        return false;
    }
    *type = (static_cast<unsigned char>(query[at]) << 8) | static_cast<unsigned char>(query[at + 1]);
    *end = at + 4;
    return true;
}

}  // namespace

FakeNameServer::FakeNameServer(Mode mode) : mode_(mode) {
    // The TCP listener shares the UDP port, as a real name server's does.
    for (int attempt = 0; attempt < 20 && tcp_ < 0; ++attempt) {
        // The UDP port was free but the same TCP port was not, so give it up and let the kernel
        // choose another.
        if (udp_ >= 0) {
            close(udp_);
        }
        udp_ = boundSocket(SOCK_DGRAM, 0, &port_);
        std::uint16_t same = 0;
        tcp_ = boundSocket(SOCK_STREAM, port_, &same);
    }
    if (tcp_ < 0) {
        throw std::runtime_error("no free loopback port for the fake name server");
    }
    listen(tcp_, 8);
    stop_ = eventfd(0, EFD_CLOEXEC);
    // Started last, because serve() uses all three descriptors at once.
    thread_ = std::thread([this] { serve(); });
}

FakeNameServer::~FakeNameServer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(stop_, &one, sizeof one);
    // Join before closing, so that the thread never polls a closed descriptor or one reused
    // elsewhere.
    thread_.join();
    close(udp_);
    close(tcp_);
    close(stop_);
}

bool FakeNameServer::waitForUdpQueries(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so queries that arrived earlier count too.
    return arrived_.wait_for(lock, timeout, [&] { return udpQueries_ >= count; });
}

std::string FakeNameServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

// Names are stored as given but looked up in lower case without a trailing dot, so they must be
// added in that form.
void FakeNameServer::addA(const std::string &name, const std::string &ipv4) {
    std::lock_guard lock(mutex_);
    a_[name].push_back(ipv4);
}

void FakeNameServer::addMx(const std::string &name, std::uint16_t preference, const std::string &host) {
    std::lock_guard lock(mutex_);
    mx_[name].emplace_back(preference, host);
}

std::string FakeNameServer::answer(const std::string &query) {
    std::string name;
    unsigned type = 0;
    std::size_t end = 0;
    // Returns an empty string for an unreadable query. The length check also ensures that the
    // header bytes set below exist in the reply.
    if (query.size() < 12 || !readQuestion(query, &name, &type, &end)) {
        return {};
    }
    std::string records;
    unsigned count = 0;
    unsigned code = 0;
    {
        std::lock_guard lock(mutex_);
        // Known under either type is enough: an A question for a name with only MX records gets a
        // successful reply with no answers, not the "no such name" code 3.
        const bool known = a_.count(name) || mx_.count(name);
        if (mode_ == Mode::RefuseCode) {
            code = 5;
        } else if (!known) {
            code = 3;
        } else if (type == 1) {
            for (const auto &ip : a_[name]) {
                in_addr address{};
                inet_pton(AF_INET, ip.c_str(), &address);
                // A compression pointer to offset 12, the name in the question. Then come type,
                // class, a 32-bit time to live of 60 seconds and the data length.
                put16(records, 0xc00c);
                put16(records, 1);
                put16(records, 1);
                put16(records, 0);
                put16(records, 60);
                put16(records, 4);
                records.append(reinterpret_cast<const char *>(&address), 4);
                ++count;
            }
        } else if (type == 15) {
            for (const auto &[preference, host] : mx_[name]) {
                std::string data;
                // The preference is part of the record data, so data is built first to know its
                // length.
                put16(data, preference);
                putName(data, host);
                put16(records, 0xc00c);
                put16(records, 15);
                put16(records, 1);
                put16(records, 0);
                put16(records, 60);
                put16(records, unsigned(data.size()));
                records += data;
                ++count;
            }
        }
    }
    // Keeps the query's ID, which the client matches replies by, and its question, but drops
    // whatever followed. The additional count is zeroed below to agree with that.
    std::string reply = query.substr(0, end);
    const bool truncate = mode_ == Mode::TruncateThenHangUp;
    reply[2] = char(0x80 | (truncate ? 0x02 : 0) | (query[2] & 0x01));  // QR, TC, RD
    reply[3] = char(0x80 | code);                                         // RA, reply code
    reply[4] = 0;
    reply[5] = 1;
    reply[6] = char(truncate ? 0 : count >> 8);
    reply[7] = char(truncate ? 0 : count & 0xff);
    reply[8] = reply[9] = reply[10] = reply[11] = 0;
    // A truncated reply carries no records, which is why its answer count is zero as well.
    if (!truncate) {
        reply += records;
    }
    return reply;
}

void FakeNameServer::serve() {
    // Bounded by the stop signal; every wait is a poll on it.
    while (true) {
        pollfd fds[3] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}, {stop_, POLLIN, 0}};
        // A time-out returns 0 with no events set, and the loop just polls again.
        if (poll(fds, 3, 10000) < 0 || fds[2].revents) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            char buffer[1500];
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const auto count = recvfrom(udp_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (count > 0) {
                {
                    // Counted under the mutex so that waitForUdpQueries() cannot miss the wake-up
                    // between its check and its sleep. The lock must end before answer(), which
                    // takes the same mutex.
                    std::lock_guard lock(mutex_);
                    ++udpQueries_;
                }
                arrived_.notify_all();
                if (mode_ != Mode::Silent) {
                    const auto reply = answer(std::string(buffer, size_t(count)));
                    if (!reply.empty()) {
                        sendto(udp_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), length);
                    }
                }
            }
        }
        if (fds[1].revents & POLLIN) {
            const int client = accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++tcpConnections_;
                // One query per connection; the hanging-up mode never answers.
                std::string query;
                pollfd wait = {client, POLLIN, 0};
                while (poll(&wait, 1, 2000) > 0) {
                    char buffer[1500];
                    const auto got = recv(client, buffer, sizeof buffer, 0);
                    if (got <= 0) {
                        break;
                    }
                    query.append(buffer, size_t(got));
                    // Over TCP a two-byte length precedes the message and may arrive in pieces: a
                    // prefix of 0 and 29 means reading on until 31 bytes are there.
                    if (query.size() >= 2 &&
                        query.size() >= 2u + ((static_cast<unsigned char>(query[0]) << 8u) |
                                              static_cast<unsigned char>(query[1]))) {
                        break;
                    }
                }
                // In every other mode the connection is closed without a reply.
                if (mode_ == Mode::Answer && query.size() > 2) {
                    const auto reply = answer(query.substr(2));
                    std::string framed;
                    put16(framed, unsigned(reply.size()));
                    framed += reply;
                    // MSG_NOSIGNAL keeps a client that has already gone from killing the test
                    // process with SIGPIPE.
                    [[maybe_unused]] auto sent = send(client, framed.data(), framed.size(), MSG_NOSIGNAL);
                }
                close(client);
            }
        }
    }
}

}  // namespace vesk::dnsfix::testing
