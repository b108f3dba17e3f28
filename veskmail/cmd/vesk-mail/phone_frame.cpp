/*
 * Runs the short-lived web server behind the phone pages and the waiting around it. A command
 * finds the address with tabletIP, creates a PhoneServer, sets its page and operations, and hands
 * it to runPhoneSession, which listens, announces the URL, serves and stops. Requests run on
 * worker threads through route, while the command's thread sleeps in SessionDone::wait. Routes
 * must be set before start(), because workers read them without a lock. The server's context ties
 * both sides together: it ends with the request or on stop(), and handlers watch it to give up
 * early.
 */
#include "veskmail/cmd/vesk-mail/phone_frame.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/rand.h>

#include "veskmail/base/text.h"
#include "veskmail/http/served_routes.h"

namespace vesk::mail {

using base::Json;

namespace {

// A slow phone holds a worker for up to the read time-out; a few phones and
// tabs at once must not wait for one another.
constexpr std::size_t kWorkers = 32;
// Set as the server's read time-out, so it limits each wait for more bytes, not a whole upload: a
// large file may take minutes as long as data keeps coming.
constexpr int kHeaderSeconds = 10;
// A phone that stops reading must not hold a worker for ever either.
constexpr int kWriteSeconds = 60;

std::string ipv4Text(const in_addr &address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

void reportFault(const std::string &what) {
    const std::string line = "vesk-mail: phone page: " + what + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

std::vector<NetInterface> systemInterfaces() {
    std::vector<NetInterface> out;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        NetInterface *interface = nullptr;
        // getifaddrs gives one entry per address, so an interface with two addresses comes up
        // twice and is merged here by name. The pointer is looked up again for each entry, since
        // emplace_back may move the vector's elements.
        for (auto &known : out)
            if (known.name == entry->ifa_name)
                interface = &known;
        if (!interface) {
            interface = &out.emplace_back();
            interface->name = entry->ifa_name;
        }
        interface->up = interface->up || (entry->ifa_flags & IFF_UP);
        interface->loopback = interface->loopback || (entry->ifa_flags & IFF_LOOPBACK);
        // An entry without an address still counts for the name and flags above, but has nothing
        // more to read.
        if (!entry->ifa_addr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            interface->ipv4.push_back(ipv4Text(reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto &six = reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_V4MAPPED(&six)) {
                in_addr four;
                // A mapped IPv6 address is 16 bytes long with the IPv4 address in the last 4,
                // hence the offset of 12.
                std::memcpy(&four, six.s6_addr + 12, 4);
                interface->ipv4.push_back(ipv4Text(four));
            }
        }
    }
    ::freeifaddrs(list);
    return out;
}

// A wlan address returns straight from the loop, while another one is merely remembered, so a
// wired interface listed first doesn't win over a later wlan. The fallback is looked at after the
// loop for the same reason: it beats other, but not a wlan.
std::optional<std::string> tabletIP(const std::vector<NetInterface> &interfaces, const char *fallback) {
    std::optional<std::string> other;
    for (const auto &interface : interfaces) {
        if (!interface.up || interface.loopback)
            continue;
        for (const auto &address : interface.ipv4) {
            if (address.rfind("10.11.99.", 0) == 0)  // the USB link to a computer, not the Wi-Fi
                continue;
            if (interface.name.rfind("wlan", 0) == 0)
                return address;
            if (!other)
                other = address;
        }
    }
    if (fallback && *fallback)
        return std::string(fallback);
    return other;
}

std::optional<std::string> tabletIP() { return tabletIP(systemInterfaces(), std::getenv("VESK_PHONE_IP")); }

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    // RAND_bytes takes an int, so count must fit in one. A failure throws rather than handing back
    // the zero bytes the string was filled with.
    if (count && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("the random source failed");
    return bytes;
}

std::string sessionToken() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    // The byte must be unsigned: a signed one could be negative and index outside kHex. 0xAF gives
    // 10 and 15, so "af".
    for (unsigned char byte : randomBytes(16)) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

Json step(const char *name, Json members) {
    // Written after the caller's members, so an "ok" or "step" among them is replaced.
    members["ok"] = true;
    members["step"] = name;
    return members;
}

void replyJson(httplib::Response &res, const Json &reply) {
    auto encoded = base::encodeLine(base::sortedObject(reply));
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(encoded ? *encoded + "\n" : std::string("{\"error\":\"Bad reply\",\"ok\":false}\n"),
                    "application/json");
}

void replyError(httplib::Response &res, const std::string &sentence) {
    replyJson(res, Json::object({{"ok", false}, {"error", sentence}}));
}

std::optional<std::string> readBody(const httplib::ContentReader *body, std::size_t limit) {
    std::string text;
    // No body counts as an empty text, unlike a broken or overlong one, which gives nothing.
    if (!body)
        return text;
    bool tooLong = false;
    const bool whole = (*body)([&](const char *data, std::size_t size) {
        // The text never outgrows limit, so the subtraction can't wrap: with limit 16 and 10 bytes
        // held, a chunk of 7 is refused and one of 6 fits.
        if (size > limit - text.size()) {
            tooLong = true;
            return false;
        }
        text.append(data, size);
        return true;
    });
    if (!whole || tooLong)
        return std::nullopt;
    return text;
}

// An exact name ends the search, otherwise the first match that differs just in case stays:
// {"DIR": 1, "dir": 2} gives dir 2, and {"DIR": 1, "Dir": 3} gives whichever the object lists
// first. Names not asked for are dropped, and those not found stay absent.
Json canonicalMembers(const Json &object, std::initializer_list<const char *> names) {
    Json out = Json::object();
    for (const char *name : names) {
        const Json *found = nullptr;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == name) {
                found = &*it;
                break;
            }
            if (!found && base::equalFoldAscii(it.key(), name))
                found = &*it;
        }
        if (found)
            out[name] = *found;
    }
    return out;
}

std::optional<Json> readJsonBody(const httplib::Request &req, const httplib::ContentReader *body,
                                 std::initializer_list<const char *> names, std::size_t limit) {
    if (req.method != "POST")
        return std::nullopt;
    auto text = readBody(body, limit);
    if (!text)
        return std::nullopt;
    auto parsed = base::parseJson(*text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return canonicalMembers(*parsed, names);
}

// withCancel gives the server a context of its own, so stop() can end its handlers without
// cancelling the request. The route callback keeps this, so the object has to stay where it is.
PhoneServer::PhoneServer(const base::Context &requestContext, std::string prefix)
    : context_(requestContext.withCancel()), path_(std::move(prefix) + sessionToken()) {
    http_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    http_.set_read_timeout(kHeaderSeconds, 0);
    http_.set_write_timeout(kWriteSeconds, 0);
    http::routeEverything(http_, [this](const httplib::Request &req, httplib::Response &res,
                                        const httplib::ContentReader *body) { route(req, res, body); });
}

PhoneServer::~PhoneServer() { stop(); }

// opened runs on every load of the page, reloads included, and on a worker thread, so a caller
// that wants it once must see to that. If it throws, route replaces the page with an error reply.
void PhoneServer::page(std::string html, std::function<void()> opened) {
    routes_[path_] = [html = std::move(html), opened = std::move(opened)](
                         const httplib::Request &, httplib::Response &res, const httplib::ContentReader *) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_content(html, "text/html; charset=utf-8");
        if (opened)
            opened();
    };
}

void PhoneServer::operation(const std::string &name, Handler handler) { routes_[path_ + "/" + name] = std::move(handler); }

void PhoneServer::route(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *body) {
    // The path has no query string in it, so "/up?name=x" finds the operation "up"; otherwise the
    // match must be exact.
    const auto found = routes_.find(req.path);
    if (found == routes_.end()) {
        res.status = 404;
        res.set_content("404 page not found\n", "text/plain; charset=utf-8");
        return;
    }
    // A failure leaving a worker would end the whole engine.
    try {
        found->second(req, res, body);
    } catch (const std::exception &e) {
        reportFault(e.what());
        // Headers the handler set before failing belong to a reply that no longer goes out.
        res.headers.clear();
        replyError(res, std::string("The tablet hit a problem: ") + e.what());
    } catch (...) {
        reportFault("a handler gave up");
        res.headers.clear();
        replyError(res, "The tablet hit a problem.");
    }
}

base::Result<int> PhoneServer::listen() {
    // Cleared so that an older error isn't reported; if binding fails without setting errno, the
    // message falls back to EADDRINUSE.
    errno = 0;
    const int port = http_.bind_to_any_port("0.0.0.0");
    if (port < 0)
        return base::Error::other(std::string("listen tcp 0.0.0.0:0: ") + std::strerror(errno ? errno : EADDRINUSE));
    return port;
}

// Needs a successful listen() first. ended_ covers a server that returns at once: is_running()
// might then never be seen as true, and the loop below would spin for ever.
void PhoneServer::start() {
    thread_ = std::thread([this] {
        http_.listen_after_bind();
        ended_ = true;
    });
    // A stop() before the server runs would find nothing to stop and leave it serving.
    while (!http_.is_running() && !ended_)
        std::this_thread::sleep_for(1ms);
}

// The context is cancelled first because the join waits for running handlers, which learn from it
// to give up. A second call, such as the destructor's, finds no thread to join. A handler must not
// call this, as it would wait for itself.
void PhoneServer::stop() {
    context_.cancel();
    http_.stop();
    if (thread_.joinable())
        thread_.join();
}

void SessionDone::close(base::Clock::duration delay) {
    std::lock_guard lock(mutex_);
    // The first call fixes the time: after close(5s), a close() one second later doesn't bring the
    // end forward.
    if (!at_)
        at_ = base::Clock::now() + delay;
    changed_.notify_all();
}

SessionEnd SessionDone::wait(const base::Context &context, base::Clock::duration limit, base::Clock::duration linger) {
    const auto deadline = base::Clock::now() + limit;
    // Taking the mutex keeps the wake-up from falling between the check of done() and the wait,
    // where it would be lost. The hook is set before this function locks the same mutex.
    auto hook = context.onDone([this] {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    for (;;) {
        if (context.done())
            return SessionEnd::Canceled;
        const auto now = base::Clock::now();
        // Once closed, the deadline no longer counts: with a limit of 20 minutes, close(1s) at
        // 19:59 and a linger of 4 seconds end the wait at 20:04 as Finished.
        if (at_) {
            if (now >= *at_ + linger)
                return SessionEnd::Finished;
            changed_.wait_until(lock, *at_ + linger);
            continue;
        }
        if (now >= deadline)
            return SessionEnd::TimedOut;
        changed_.wait_until(lock, deadline);
    }
}

void runPhoneSession(Req &req, PhoneServer &server, const std::string &address, const SessionOptions &options) {
    // Listening comes before the "qr" step because the system picks the port, and the URL needs
    // it.
    auto port = server.listen();
    if (!port)
        req.fail(port.error());
    const std::string hostPort = address + ":" + std::to_string(*port);
    Json qr = Json::object({{"url", "http://" + hostPort + server.path() + options.fragment}});
    if (options.withAddress)
        qr["address"] = hostPort;
    req.emit(step("qr", std::move(qr)));
    server.start();
    SessionDone own;
    // Without options.done the local flag is used, which nothing closes, so such a session ends by
    // time-out or cancellation.
    SessionDone &done = options.done ? *options.done : own;
    // After success the phone may still read the last state for a moment.
    const auto end = done.wait(req.ctx(), options.times.sessionLength, options.done ? 4s : 0s);
    // Just a time-out asks for a renewal; a finished or cancelled session goes straight to stop().
    if (end == SessionEnd::TimedOut) {
        if (options.renew)
            options.renew();
        else
            req.emit(step("renew"));
    }
    server.stop();
}

}  // namespace vesk::mail
