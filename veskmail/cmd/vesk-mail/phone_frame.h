#pragma once
// What the three phone pages share: the address shown to the phone, the
// session token, a short-lived web server that serves one page and a few
// JSON operations under a path only this session knows, the JSON replies
// and bodies of those operations, and the wait for the session's end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "veskmail/base/context.h"
#include "veskmail/base/json.h"
#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-mail/req.h"

namespace vesk::mail {

using namespace std::chrono_literals;

// One network interface as the system lists it, with its IPv4 addresses
// (those written in IPv6 form included) in the system's order.
struct NetInterface {
    std::string name;
    bool up = false;
    bool loopback = false;
    std::vector<std::string> ipv4;
};

// The system's interfaces, in its order.
std::vector<NetInterface> systemInterfaces();
// The address to show the phone: the first of a wlan interface, else
// fallback (VESK_PHONE_IP) when not empty, else the first of any other;
// interfaces that are down or loopback, and the USB link's 10.11.99.x, never.
std::optional<std::string> tabletIP(const std::vector<NetInterface> &interfaces, const char *fallback);
std::optional<std::string> tabletIP();

// 16 bytes of the cryptographic random source as 32 lower-case hex digits.
std::string sessionToken();
// count bytes of the cryptographic random source.
std::string randomBytes(std::size_t count);

// What the tests change of a session; the commands run with the defaults.
struct PhoneTimes {
    base::Clock::duration sessionLength = 20min;
};

// One operation reply: the object, key-sorted, <>& escaped, and a line feed.
void replyJson(httplib::Response &res, const base::Json &reply);
// {"ok": false, "error": sentence}, with status 200 like every reply.
void replyError(httplib::Response &res, const std::string &sentence);

// A request body of at most limit bytes; nothing when it is longer, or when
// the connection broke off.
std::optional<std::string> readBody(const httplib::ContentReader *body, std::size_t limit);
// The body as one JSON object, with the member names in names matched
// without regard to letter case and renamed to the spelling given (an exact
// match wins). Nothing for another method than POST, a body over limit or
// one that is not an object.
std::optional<base::Json> readJsonBody(const httplib::Request &req, const httplib::ContentReader *body,
                                       std::initializer_list<const char *> names, std::size_t limit = 16 * 1024);
// The object with member names matched to names as readJsonBody does.
base::Json canonicalMembers(const base::Json &object, std::initializer_list<const char *> names);

// The web server of one session: the page at prefix + token, the operations
// at that path + "/" + name, every method, any other path not found. Each
// request runs on a worker of its own; a handler's failure becomes a failure
// reply, never the end of the process.
class PhoneServer {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &, const httplib::ContentReader *)>;

    // prefix is "/s/", "/c/" or "/f/"; the server's context ends with the request's.
    PhoneServer(const base::Context &requestContext, std::string prefix);
    ~PhoneServer();
    PhoneServer(const PhoneServer &) = delete;
    PhoneServer &operator=(const PhoneServer &) = delete;

    // The page's path: prefix and session token.
    const std::string &path() const { return path_; }
    // Ends when the server stops or the request ends: long waits of handlers follow it.
    const base::Context &context() const { return context_; }
    bool stopping() const { return context_.done(); }

    void page(std::string html, std::function<void()> opened);
    void operation(const std::string &name, Handler handler);

    // Listens on every IPv4 address on a port the system picks.
    base::Result<int> listen();
    void start();
    // Stops taking requests and waits for those in progress, which see the
    // context end and give up within a second or so.
    void stop();

private:
    void route(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *body);

    base::Context context_;
    std::string path_;
    std::map<std::string, Handler, std::less<>> routes_;
    httplib::Server http_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// How a session ended.
enum class SessionEnd { Canceled, TimedOut, Finished };

// A flag that is set once, with the time the session should then end.
class SessionDone {
public:
    // Sets the flag so the wait ends after delay; later calls change nothing.
    void close(base::Clock::duration delay = 0s);
    // Waits for close(), the context's end or the time limit, whichever is
    // first; after close() also for its delay plus linger.
    SessionEnd wait(const base::Context &context, base::Clock::duration limit, base::Clock::duration linger);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<base::Clock::time_point> at_;
};

struct SessionOptions {
    PhoneTimes times;
    std::string fragment = {};  // after the page's address in "url" ("#" and the pad)
    bool withAddress = false;  // "qr" also carries "address", the address and port
    SessionDone *done = nullptr;  // a session that can finish before its time
    std::function<void()> renew = {};  // emits "renew" in place of the frame
};

// The frame of a phone-page command once its routes are set: listens
// (failing the request when it cannot), emits "qr", serves until the session
// ends, emits "renew" after the time limit, and stops the server.
void runPhoneSession(Req &req, PhoneServer &server, const std::string &address, const SessionOptions &options);

// The step object {"ok": true, "step": name} with further members.
base::Json step(const char *name, base::Json members = base::Json::object());

}  // namespace vesk::mail
