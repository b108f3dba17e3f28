/*
 * Looks up addresses and MX records with c-ares, on a new channel for each look-up. lookupHost and
 * lookupMx give runLookup the function that sends the query; run then polls the channel until a
 * callback marks the shared Lookup finished or the context ends. Given a dead table, the look-up
 * asks the setup's servers through its own socket hooks, which note each server's first error and
 * mark failing servers dead. Without a table, c-ares keeps its default configuration and sockets.
 * The channel has to be destroyed before the outcome is read, since closing a socket can still
 * record a time-out.
 */
#include "veskmail/dnsfix/cares_lookup.h"

#include <ares.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

namespace vesk::dnsfix::internal {
namespace {

using base::Error;
using std::chrono::milliseconds;

// The library's global initialisation is not thread-safe by itself, and look-ups may start on
// several threads at once.
void initLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

struct Server {
    // Kept exactly as configured, because it is the key in both the dead table and the error map.
    std::string text;
    netaddr::IpAddress ip;
    // In host byte order; findServer converts the socket address's port before comparing.
    std::uint16_t port = 0;
    sockaddr_storage address{};
    socklen_t length = 0;
};

// What the hooks have seen on one socket. hookClose uses it to tell a silent server from one that
// answered, hung up or already failed.
struct Socket {
    const Server *server = nullptr;  // null: not a name-server socket (passed through)
    bool stream = false;
    // Counts only sends that succeeded; a query that never left cannot time out.
    int sends = 0;
    int reads = 0;
    bool endOfStream = false;
    // Set once an error has been noted, so that closing the socket does not add a time-out to it.
    bool failed = false;
};

// Everything one look-up's socket hooks see.
struct Lookup {
    const base::Context *context = nullptr;
    // Null when the setup has none. The hooks are not installed then, so fail is not reached.
    DeadTable *table = nullptr;
    milliseconds dialTimeout{5000};
    // Complete before the channel is opened and unchanged after that, because Socket::server
    // points into it.
    std::vector<Server> servers;
    // An entry lives from hookSocket to hookClose.
    std::map<ares_socket_t, Socket> sockets;
    std::map<std::string, std::string> errors;  // server text -> its first error
    bool finished = false;
    bool canceled = false;
    int status = ARES_SUCCESS;

    std::vector<netaddr::IpAddress> addresses;
    std::vector<MxRecord> exchangers;

    // emplace leaves an existing entry alone, so the first error of a server is the one reported.
    // After a cancellation nothing is marked dead: the server was cut short and may be fine.
    void fail(Socket &socket, const std::string &what) {
        socket.failed = true;
        errors.emplace(socket.server->text, what);
        if (!canceled) {
            table->markDead(socket.server->text);
        }
    }
};

// "read udp 192.0.2.1:53: <reason>", as a failed operation on a server's socket reads.
std::string socketError(const char *operation, const Socket &socket, std::string_view reason) {
    return fmt::format("{} {} {}: {}", operation, socket.stream ? "tcp" : "udp", socket.server->text, reason);
}

// The result points into the look-up's list. Null means that the address is not an IP address or
// not one of the configured servers.
const Server *findServer(const Lookup &lookup, const sockaddr *address) {
    const auto ip = netaddr::ipFromSockaddr(address);
    if (!ip) {
        return nullptr;
    }
    const std::uint16_t port = ntohs(address->sa_family == AF_INET
                                         ? reinterpret_cast<const sockaddr_in *>(address)->sin_port
                                         : reinterpret_cast<const sockaddr_in6 *>(address)->sin6_port);
    for (const auto &server : lookup.servers) {
        if (server.port == port && server.ip.family == ip->family && server.ip.bytes == ip->bytes) {
            return &server;
        }
    }
    return nullptr;
}

// Waits for a non-blocking connect, at most the dial time-out and never past
// the context's end; returns 0 or an errno value.
int finishConnect(const Lookup &lookup, int fd) {
    // Lets the end of the context, which may come from another thread, interrupt the poll below.
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        return errno;
    }
    auto hook = lookup.context->onDone([wake] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake, &one, sizeof one);
    });
    // The earlier limit wins: with a dial time-out of 5 s and a context that ends in 2 s, the wait
    // lasts 2 s.
    auto deadline = std::chrono::steady_clock::now() + lookup.dialTimeout;
    if (auto end = lookup.context->deadline(); end && *end < deadline) {
        deadline = *end;
    }
    // Stays in place when the time runs out and also when the context ends, so both look like a
    // time-out to the caller.
    int result = ETIMEDOUT;
    while (true) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || lookup.context->done()) {
            break;
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        // The cast above rounds down, so 4.7 ms left reads as 4, and the extra millisecond keeps
        // poll from waking early. The cap keeps the value within an int; a longer wait just takes
        // another round.
        const int ready = poll(fds, 2, int(std::min<long long>(left.count() + 1, 60000)));
        if (ready < 0 && errno == EINTR) {
            // The time left is worked out anew in each round, so interruptions do not lengthen the
            // wait.
            continue;
        }
        if (ready < 0) {
            result = errno;
            break;
        }
        if (fds[1].revents) {
            break;
        }
        // Writable or in error, the connect is over; SO_ERROR holds its outcome, 0 for success.
        if (fds[0].revents) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            result = error;
            break;
        }
    }
    // Release comes first: a hook firing after the close would write to a descriptor number that
    // may already belong to another file.
    hook.release();
    close(wake);
    return result;
}

ares_socket_t hookSocket(int domain, int type, int protocol, void *data) {
    auto &lookup = *static_cast<Lookup *>(data);
    // c-ares leaves sockets from our hook as they are; it expects them non-blocking.
    const int fd = socket(domain, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (fd >= 0) {
        // The mask strips flag bits that may be or'ed into the type. The server stays null until
        // hookConnect learns the address.
        lookup.sockets[fd] = Socket{nullptr, (type & 0xf) == SOCK_STREAM};
    }
    return fd < 0 ? ARES_SOCKET_BAD : fd;
}

// The time-out recorded here is the only sign of a silent server. After one send, no read and no
// other failure, the server gets "read udp ...: i/o timeout" and, unless the look-up was canceled,
// is marked dead.
int hookClose(ares_socket_t fd, void *data) {
    auto &lookup = *static_cast<Lookup *>(data);
    if (auto found = lookup.sockets.find(fd); found != lookup.sockets.end()) {
        auto &socket = found->second;
        // c-ares gives up on a silent server without telling the socket; a
        // query sent and never answered is that server's read time-out.
        if (socket.server && socket.sends > 0 && socket.reads == 0 && !socket.endOfStream && !socket.failed) {
            lookup.fail(socket, socketError("read", socket, "i/o timeout"));
        }
        // Forgotten before the close, as the system may hand out the same number for the next
        // socket.
        lookup.sockets.erase(found);
    }
    return close(fd);
}

// Waits here until the connect has ended, so c-ares sees it as either done or failed, never as in
// progress. A UDP connect completes at once; the wait matters for TCP.
int hookConnect(ares_socket_t fd, const sockaddr *address, ares_socklen_t length, void *data) {
    auto &lookup = *static_cast<Lookup *>(data);
    auto &socket = lookup.sockets[fd];
    socket.server = findServer(lookup, address);
    // Not one of our servers: connected just as asked, with no waiting and nothing recorded.
    if (!socket.server) {
        return connect(fd, address, length);
    }
    // Our own address keeps the zone of a link-local server, which c-ares drops.
    int error = 0;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&socket.server->address), socket.server->length) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            error = finishConnect(lookup, fd);
        }
    }
    if (error == 0) {
        return 0;
    }
    const std::string reason = error == ETIMEDOUT ? "i/o timeout" : std::strerror(error);
    lookup.fail(socket, socketError("dial", socket, reason));
    // Set last, because recording the failure may change errno, and c-ares reads it after a result
    // of -1.
    errno = error;
    return -1;
}

ares_ssize_t hookRecvFrom(ares_socket_t fd, void *buffer, size_t size, int flags, sockaddr *from,
                          ares_socklen_t *fromLength, void *data) {
    auto &lookup = *static_cast<Lookup *>(data);
    const auto count = recvfrom(fd, buffer, size, flags, from, fromLength);
    // Saved at once and put back before returning, since the book-keeping in between may overwrite
    // it.
    const int error = errno;
    auto found = lookup.sockets.find(fd);
    if (found != lookup.sockets.end() && found->second.server) {
        auto &socket = found->second;
        // No data yet (EAGAIN) and an interruption are not errors. Zero bytes mean the end only on
        // a stream; on UDP that is just an empty datagram.
        if (count > 0) {
            ++socket.reads;
        } else if (count == 0 && socket.stream) {
            socket.endOfStream = true;
        } else if (count < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            lookup.fail(socket, socketError("read", socket, std::strerror(error)));
        }
    }
    errno = error;
    return count;
}

ares_ssize_t hookSendV(ares_socket_t fd, const iovec *vectors, int count, void *data) {
    auto &lookup = *static_cast<Lookup *>(data);
    msghdr message{};
    // msghdr wants a non-const pointer, but sendmsg only reads through it.
    message.msg_iov = const_cast<iovec *>(vectors);
    message.msg_iovlen = size_t(count);
    // A name server that hangs up on us must not kill the process with SIGPIPE.
    const auto sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    const int error = errno;
    // The order of the branches matters: the refusal of an earlier UDP query must be caught before
    // the general write error, which would not mark the server dead.
    if (auto found = lookup.sockets.find(fd); found != lookup.sockets.end() && found->second.server) {
        auto &socket = found->second;
        if (sent > 0) {
            ++socket.sends;
        } else if (sent < 0 && error == ECONNREFUSED && !socket.stream && socket.sends > 0) {
            // The refusal of an earlier datagram, reported on this send: it is
            // the server's answer to that query, so it counts as a failed read.
            lookup.fail(socket, socketError("read", socket, std::strerror(error)));
        } else if (sent < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            // Failed writes mark nothing, but a socket that never got its query
            // out has not timed out either.
            socket.failed = true;
            lookup.errors.emplace(socket.server->text, socketError("write", socket, std::strerror(error)));
        }
    }
    errno = error;
    return sent;
}

// Filled by position in the order c-ares declares: socket, close, connect, receive, send. Static,
// so that it outlives every channel using it.
const ares_socket_functions hooks = {hookSocket, hookClose, hookConnect, hookRecvFrom, hookSendV};

std::optional<Server> parseServer(const std::string &text) {
    const auto split = netaddr::splitHostPort(text);
    if (!split) {
        return std::nullopt;
    }
    const auto ip = netaddr::parseIp(split->host);
    const auto port = netaddr::parsePort(split->port);
    if (!ip || !port) {
        return std::nullopt;
    }
    Server server{text, *ip, *port, {}, 0};
    const auto address = ip->sockaddrFor(*port, &server.length);
    if (!address) {
        return std::nullopt;
    }
    server.address = *address;
    return server;
}

// The channel of one look-up, destroyed (closing every socket through the
// hooks) before the outcome is read.
class Channel {
public:
    Channel(Lookup &lookup, const LookupSetup &setup) {
        initLibraryOnce();
        ares_options options{};
        int mask = ARES_OPT_TRIES | ARES_OPT_TIMEOUTMS | ARES_OPT_NOROTATE;
        // One try per server, and NOROTATE keeps the configured order, so a query moves on to the
        // next server as soon as one has failed or timed out.
        options.tries = 1;
        options.timeout = int(setup.tryTimeout.count());
        status_ = ares_init_options(&channel_, &options, mask);
        // Without a table the channel stays as c-ares set it up, with neither our servers nor our
        // hooks.
        if (status_ != ARES_SUCCESS || !setup.table) {
            return;
        }
        std::vector<ares_addr_port_node> nodes;
        nodes.reserve(lookup.servers.size());
        for (const auto &server : lookup.servers) {
            ares_addr_port_node node{};
            node.family = server.ip.family;
            std::memcpy(&node.addr, server.ip.bytes.data(), server.ip.family == AF_INET ? 4 : 16);
            // The same port serves both, so an answer too long for UDP is asked for again over TCP
            // at the same place.
            node.udp_port = node.tcp_port = server.port;
            nodes.push_back(node);
        }
        // c-ares takes a linked list. Writing i + 1 < size, rather than i < size - 1, keeps an
        // empty vector from wrapping round.
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
            nodes[i].next = &nodes[i + 1];
        }
        // The list is copied into the channel, so the local vector may go away afterwards.
        status_ = ares_set_servers_ports(channel_, nodes.empty() ? nullptr : nodes.data());
        // The channel now holds a pointer to the look-up, which therefore has to outlive it.
        ares_set_socket_functions(channel_, &hooks, &lookup);
    }
    ~Channel() { destroy(); }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    int status() const { return status_; }
    ares_channel get() const { return channel_; }
    // May be called twice: runLookup calls it early, and the destructor then finds a null pointer
    // and does nothing.
    void destroy() {
        if (channel_) {
            ares_destroy(channel_);
            channel_ = nullptr;
        }
    }

private:
    ares_channel channel_ = nullptr;
    int status_ = ARES_SUCCESS;
};

// Drives the channel until its queries are finished or the context ends.
void run(Lookup &lookup, Channel &channel) {
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto hook = lookup.context->onDone([wake] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake, &one, sizeof one);
    });
    // The callback can run as early as the sending of the query, when c-ares has its answer at
    // hand; the loop is then not entered.
    while (!lookup.finished) {
        if (lookup.context->done()) {
            // Set before ares_cancel, which may close sockets through hookClose: the flag keeps
            // fail from marking those servers dead.
            lookup.canceled = true;
            ares_cancel(channel.get());
            break;
        }
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        // One bit pair per slot; slots with neither bit set hold no socket and are skipped.
        const int bits = ares_getsock(channel.get(), sockets, ARES_GETSOCK_MAXNUM);
        std::vector<pollfd> fds;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(bits, i)) {
                events |= POLLIN;
            }
            if (ARES_GETSOCK_WRITABLE(bits, i)) {
                events |= POLLOUT;
            }
            if (events) {
                fds.push_back({sockets[i], events, 0});
            }
        }
        // Goes last, because the loop over the results below leaves out the final entry.
        fds.push_back({wake, POLLIN, 0});
        // ares_timeout returns the sooner of this limit and the channel's next time-out. With 0.5
        // s to go, poll gets 500 + 1 ms, so that the time-out has really passed on waking.
        timeval limit{1, 0};
        timeval wait{};
        const timeval *next = ares_timeout(channel.get(), &limit, &wait);
        const int timeout = int(next->tv_sec * 1000 + next->tv_usec / 1000) + 1;
        const int ready = poll(fds.data(), fds.size(), timeout);
        // Gives up with the query still open; destroying the channel then ends it with an error
        // status. An interruption falls through and is handled like a round without events.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        bool any = false;
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            if (fds[i].revents) {
                any = true;
                // An error or hang-up counts as both, so that c-ares tries the socket and meets
                // the error itself.
                const bool readable = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
                const bool writable = fds[i].revents & (POLLOUT | POLLERR | POLLHUP);
                ares_process_fd(channel.get(), readable ? fds[i].fd : ARES_SOCKET_BAD,
                                writable ? fds[i].fd : ARES_SOCKET_BAD);
            }
        }
        // With no socket ready, this call lets c-ares deal with expired tries, which is what moves
        // a query on to the next server.
        if (!any) {
            ares_process_fd(channel.get(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        }
    }
    // In this order for the same reason as in finishConnect.
    hook.release();
    close(wake);
}

// These are answers about the name, not failures of a server.
bool notFound(int status) {
    return status == ARES_ENOTFOUND || status == ARES_ENODATA || status == ARES_ENONAME;
}

// The outcome of a failed look-up: the error of the first server (in the
// order asked) that failed, else c-ares's own reason.
Error failure(const Lookup &lookup, const std::string &name) {
    // Checked first, as a look-up cut short may also have left time-outs behind, and the context's
    // own reason is the true cause.
    if (lookup.canceled || lookup.status == ARES_ECANCELLED) {
        if (auto why = lookup.context->err()) {
            return *why;
        }
        return Error::canceled("context canceled");
    }
    // An answer beats earlier trouble: if the first server timed out and the second said that the
    // name does not exist, that is the result.
    if (notFound(lookup.status)) {
        return Error::dns(name, "lookup " + name + ": no such host");
    }
    // Goes through the list of servers because the map is sorted by text, not in the order asked.
    for (const auto &server : lookup.servers) {
        if (auto found = lookup.errors.find(server.text); found != lookup.errors.end()) {
            return Error::dns(name, fmt::format("lookup {} on {}: {}", name, server.text, found->second));
        }
    }
    return Error::dns(name, "lookup " + name + ": " + ares_strerror(lookup.status));
}

// Owns the result and frees it whatever the status. Repeated addresses are dropped, and within
// each family the order received is kept.
void onAddresses(void *data, int status, int, ares_addrinfo *result) {
    auto &lookup = *static_cast<Lookup *>(data);
    lookup.finished = true;
    lookup.status = status;
    if (status == ARES_SUCCESS && result) {
        for (auto *node = result->nodes; node; node = node->ai_next) {
            if (auto ip = netaddr::ipFromSockaddr(node->ai_addr);
                ip && std::find(lookup.addresses.begin(), lookup.addresses.end(), *ip) == lookup.addresses.end()) {
                lookup.addresses.push_back(*ip);
            }
        }
        // IPv4 first: the tablet's Wi-Fi rarely has a working IPv6 route.
        std::stable_partition(lookup.addresses.begin(), lookup.addresses.end(),
                              [](const netaddr::IpAddress &ip) { return ip.family == AF_INET; });
        // A success without a usable address becomes "no data", which failure reports as no such
        // host.
        if (lookup.addresses.empty()) {
            lookup.status = ARES_ENODATA;
        }
    }
    if (result) {
        ares_freeaddrinfo(result);
    }
}

// The raw answer belongs to c-ares and is valid only during this call, so the hosts are copied out
// of it.
void onMx(void *data, int status, int, unsigned char *answer, int length) {
    auto &lookup = *static_cast<Lookup *>(data);
    lookup.finished = true;
    lookup.status = status;
    if (status != ARES_SUCCESS) {
        return;
    }
    ares_mx_reply *replies = nullptr;
    // Replaces the status, so an answer that cannot be parsed makes the look-up fail.
    lookup.status = ares_parse_mx_reply(answer, length, &replies);
    for (auto *reply = replies; reply; reply = reply->next) {
        std::string host = reply->host;
        if (!host.empty() && host.back() == '.') {
            host.pop_back();
        }
        lookup.exchangers.push_back({host, reply->priority});
    }
    if (replies) {
        ares_free_data(replies);
    }
}

// Sets up the per-look-up state; an error when no server can be used.
std::optional<Error> prepare(Lookup &lookup, const base::Context &context, const std::string &name,
                             const LookupSetup &setup) {
    lookup.context = &context;
    lookup.table = setup.table;
    lookup.dialTimeout = setup.dialTimeout;
    // No table means that the setup's servers are not used at all, so there is nothing to parse.
    if (!setup.table) {
        return std::nullopt;
    }
    // One unreadable entry does not stop the look-up; it fails only when no usable server remains.
    for (const auto &text : setup.servers) {
        if (auto server = parseServer(text)) {
            lookup.servers.push_back(std::move(*server));
        } else {
            lookup.errors.emplace(text, "dial udp " + text + ": not an IP address and port");
        }
    }
    if (lookup.servers.empty()) {
        return Error::dns(name, "lookup " + name + ": no usable name server");
    }
    return std::nullopt;
}

// One look-up on a channel of its own: start(channel) sends the query, whose
// callback fills the lookup; the channel runs until the answer, a failure or
// the context's end.
template <typename Start>
std::optional<Error> runLookup(Lookup &lookup, const base::Context &context, const std::string &name,
                               const LookupSetup &setup, Start start) {
    // A context that has already ended costs no channel and no query.
    if (auto why = context.err()) {
        return *why;
    }
    if (auto error = prepare(lookup, context, name, setup)) {
        return *error;
    }
    Channel channel(lookup, setup);
    if (channel.status() != ARES_SUCCESS) {
        return Error::dns(name, "lookup " + name + ": " + ares_strerror(channel.status()));
    }
    start(channel.get());
    run(lookup, channel);
    // Has to come before the status is read: closing sockets may add time-outs, and a query still
    // open has its callback run with an error, so it is not taken for a success.
    channel.destroy();
    if (lookup.status != ARES_SUCCESS || lookup.canceled) {
        return failure(lookup, name);
    }
    return std::nullopt;
}

}  // namespace

base::Result<std::vector<netaddr::IpAddress>> lookupHost(const base::Context &context, const std::string &name,
                                                     const LookupSetup &setup) {
    // An address given as text is its own answer and needs no query.
    if (auto literal = netaddr::parseIp(name)) {
        return std::vector<netaddr::IpAddress>{*literal};
    }
    Lookup lookup;
    auto error = runLookup(lookup, context, name, setup, [&](ares_channel channel) {
        ares_addrinfo_hints hints{};
        // Asks for both IPv4 and IPv6 addresses; with c-ares's sorting turned off, onAddresses
        // alone decides their order.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = ARES_AI_NOSORT;
        ares_getaddrinfo(channel, name.c_str(), nullptr, &hints, onAddresses, &lookup);
    });
    if (error) {
        return *error;
    }
    return std::move(lookup.addresses);
}

base::Result<std::vector<MxRecord>> lookupMx(const base::Context &context, const std::string &name,
                                             const LookupSetup &setup) {
    Lookup lookup;
    auto error = runLookup(lookup, context, name, setup, [&](ares_channel channel) {
        ares_search(channel, name.c_str(), ns_c_in, ns_t_mx, onMx, &lookup);
    });
    if (error) {
        return *error;
    }
    sortMx(lookup.exchangers);
    return std::move(lookup.exchangers);
}

}  // namespace vesk::dnsfix::internal
