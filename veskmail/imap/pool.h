#pragma once
// One signed-in connection per account, kept between requests in serve
// mode: a use waits for the account's lock, a connection idle for long is
// tested with NOOP first, one that broke is replaced once within the same
// use, and a janitor logs out connections nobody used for minutes. Outside
// serve mode every use opens a connection and logs it out afterwards.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "veskmail/base/context.h"
#include "veskmail/imap/imap.h"

namespace vesk::imap {

class Pool {
public:
    using Now = std::function<base::Clock::time_point()>;
    using Operation = std::function<base::Result<void>(Conn &)>;
    // The account's sign-in record, asked for only when a connection is opened.
    using LoginSource = std::function<base::Result<Login>()>;

    static constexpr std::chrono::seconds kNoopAfter{50};
    static constexpr std::chrono::seconds kIdleLimit{240};
    static constexpr std::chrono::seconds kJanitorPeriod{30};

    // The trusted roots, asked for when a connection is opened.
    using Roots = std::function<X509_STORE *()>;

    explicit Pool(Roots roots, Timeouts timeouts = {}, Now now = base::Clock::now);
    ~Pool();
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    void setPooling(bool on) { pooling_ = on; }

    // Runs operation with a signed-in connection of the account and returns
    // its error, or the connection error when none could be made.
    base::Result<void> useConn(const base::Context &context, const std::string &accountId,
                               const LoginSource &login, const Operation &operation);
    // Logs the account's pooled connection out (after a running use ends)
    // and forgets it.
    void forgetConn(const std::string &accountId);
    void closePools();

    // One round of the janitor: idle connections logged out, busy entries skipped.
    void janitorPass();
    // The janitor's own thread, a round every 30 s until stopJanitor.
    void startJanitor();
    void stopJanitor();

    // Whether the account has a connection open in the pool.
    bool connected(const std::string &accountId);

private:
    struct PooledConn {
        std::mutex mu;
        std::unique_ptr<Conn> c;
        base::Clock::time_point last;
        // Closes the socket without LOGOUT and forgets the connection.
        void drop();
    };

    base::Result<void> useOnce(const base::Context &context, const LoginSource &login, const Operation &operation);
    std::shared_ptr<PooledConn> entry(const std::string &accountId, bool create);

    Roots roots_;
    Timeouts timeouts_;
    Now now_;
    bool pooling_ = false;
    std::mutex mapMutex_;
    std::map<std::string, std::shared_ptr<PooledConn>> entries_;
    std::mutex janitorMutex_;
    std::condition_variable janitorWake_;
    bool janitorStop_ = false;
    std::thread janitor_;
};

// The engine's pool, over the process-wide root pool.
Pool &pool();

}  // namespace vesk::imap
