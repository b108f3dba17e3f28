/*
 * Lends signed-in IMAP connections to operations, from a map with one entry per account or, with
 * pooling off, opened for the single use. One lock guards the map and is held just for lookups and
 * changes; each entry has its own, held through a whole use. The map lock is released before an
 * entry's lock is waited for, so a slow account does not hold up the others. Entries are shared
 * pointers, so one taken out of the map lives on for whoever still holds it.
 */
#include "veskmail/imap/pool.h"

#include <vector>

#include "veskmail/certs/certs.h"

namespace vesk::imap {

Pool::Pool(Roots roots, Timeouts timeouts, Now now)
    : roots_(std::move(roots)), timeouts_(timeouts), now_(std::move(now)) {}

Pool::~Pool() {
    // The janitor goes first, so that no round of its thread runs while the connections are
    // closed.
    stopJanitor();
    closePools();
}

void Pool::PooledConn::drop() {
    if (c) {
        c->Close();
        c.reset();
    }
}

std::shared_ptr<Pool::PooledConn> Pool::entry(const std::string &accountId, bool create) {
    std::lock_guard lock(mapMutex_);
    auto it = entries_.find(accountId);
    if (it != entries_.end()) {
        return it->second;
    }
    if (!create) {
        return nullptr;
    }
    return entries_.emplace(accountId, std::make_shared<PooledConn>()).first->second;
}

base::Result<void> Pool::useConn(const base::Context &context, const std::string &accountId,
                                 const LoginSource &login, const Operation &operation) {
    if (!pooling_) {
        return useOnce(context, login, operation);
    }
    const auto pooled = entry(accountId, true);
    std::unique_lock lock(pooled->mu);
    for (int attempt = 0;; ++attempt) {
        bool reused = pooled->c != nullptr;
        if (reused && now_() - pooled->last > kNoopAfter && !pooled->c->cmd("NOOP")) {
            pooled->drop();
            // The connection opened below counts as fresh, so a failure on it is not retried.
            reused = false;
        }
        if (!pooled->c) {
            auto signIn = login();
            if (!signIn) {
                return signIn.error();
            }
            auto conn = connect(context, *signIn, roots_(), timeouts_);
            if (!conn) {
                return conn.error();
            }
            pooled->c = std::move(*conn);
        }
        // Cancelling the context shuts the socket down, which ends a read the operation is waiting
        // in. The tie is released before drop() can destroy the connection it points to.
        auto tie = context.onDone([conn = pooled->c.get()] { conn->shutdown(); });
        auto result = operation(*pooled->c);
        tie.release();
        pooled->last = now_();
        if (result) {
            return result;
        }
        // A refusal is a full answer from the server, so the connection is still usable. After a
        // cancel it is dropped even so, since its socket may be shut down.
        if (result.error().kind() == base::ErrorKind::Refused && !context.done()) {
            return result;
        }
        pooled->drop();
        // Only a connection taken from the pool earns a second try, and only one: the server may
        // have closed it while it was idle.
        if (!reused || attempt > 0 || context.done()) {
            return result;
        }
    }
}

base::Result<void> Pool::useOnce(const base::Context &context, const LoginSource &login,
                                 const Operation &operation) {
    auto signIn = login();
    if (!signIn) {
        return signIn.error();
    }
    auto dialed = dial(context, *signIn, roots_(), timeouts_);
    if (!dialed) {
        return dialed.error();
    }
    auto result = operation(dialed->conn());
    dialed->done();
    return result;
}

void Pool::forgetConn(const std::string &accountId) {
    std::shared_ptr<PooledConn> pooled;
    {
        std::lock_guard lock(mapMutex_);
        auto it = entries_.find(accountId);
        if (it == entries_.end()) {
            return;
        }
        pooled = std::move(it->second);
        entries_.erase(it);
    }
    std::lock_guard lock(pooled->mu);
    if (pooled->c) {
        pooled->c->Logout();
        pooled->c.reset();
    }
}

void Pool::closePools() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mapMutex_);
        for (const auto &entry : entries_) {
            ids.push_back(entry.first);
        }
    }
    // Works on copied IDs, because forgetConn takes the map lock itself and std::mutex is not
    // recursive.
    for (const auto &id : ids) {
        forgetConn(id);
    }
}

void Pool::janitorPass() {
    std::vector<std::shared_ptr<PooledConn>> all;
    {
        std::lock_guard lock(mapMutex_);
        for (const auto &entry : entries_) {
            all.push_back(entry.second);
        }
    }
    for (const auto &pooled : all) {
        // A held lock means the connection is in use, and waiting for it would stall the round for
        // the other accounts.
        std::unique_lock lock(pooled->mu, std::try_to_lock);
        if (!lock.owns_lock()) {
            continue;
        }
        if (pooled->c && now_() - pooled->last > kIdleLimit) {
            pooled->c->Logout();
            pooled->c.reset();
        }
    }
}

void Pool::startJanitor() {
    std::lock_guard lock(janitorMutex_);
    if (janitor_.joinable()) {
        return;
    }
    janitorStop_ = false;
    janitor_ = std::thread([this] {
        std::unique_lock lock(janitorMutex_);
        while (!janitorWake_.wait_for(lock, kJanitorPeriod, [this] { return janitorStop_; })) {
            // Given up during the round, so that stopJanitor can set its flag without waiting for
            // logouts.
            lock.unlock();
            janitorPass();
            lock.lock();
        }
    });
}

void Pool::stopJanitor() {
    {
        std::lock_guard lock(janitorMutex_);
        janitorStop_ = true;
    }
    janitorWake_.notify_all();
    // Joined without holding janitorMutex_, which the thread must take again to leave its wait.
    if (janitor_.joinable()) {
        janitor_.join();
    }
}

bool Pool::connected(const std::string &accountId) {
    const auto pooled = entry(accountId, false);
    if (!pooled) {
        return false;
    }
    std::lock_guard lock(pooled->mu);
    return pooled->c != nullptr;
}

Pool &pool() {
    // Lives as long as the process: serve mode ends with _exit.
    static Pool *shared = new Pool(certs::Pool);
    return *shared;
}

}  // namespace vesk::imap
