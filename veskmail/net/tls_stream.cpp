/*
 * Drives OpenSSL over a non-blocking TcpConn: an SSL call that cannot proceed goes to retry(),
 * which waits on the socket within the deadline and tells the caller whether to repeat the call.
 * handshake() sets up verification, offers a cached session and connects; read() and write() then
 * loop in the same way. New sessions reach the cache through a callback that finds its cache and
 * key in a slot attached to the SSL object.
 */
#include "veskmail/net/tls_stream.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include "veskmail/netaddr/address.h"

namespace vesk::net {
namespace {

using base::Error;

// Registered once per process on first use; storing and looking up the slot must use the same
// index.
int cacheIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

struct CacheSlot {
    SessionCache *cache;
    std::string key;
};

// TLS 1.3 tickets arrive after the handshake, through this same callback.
int onNewSession(SSL *ssl, SSL_SESSION *session) {
    auto *slot = static_cast<CacheSlot *>(SSL_get_ex_data(ssl, cacheIndex()));
    // Returning 0 tells OpenSSL that the reference was not taken, so it releases the session
    // itself.
    if (!slot || !slot->cache) {
        return 0;
    }
    slot->cache->put(slot->key, session);
    return 1;  // the cache keeps the reference
}

// Empties the thread's error queue as well, since leftover entries would mislead SSL_get_error()
// after a later call.
std::string lastTlsError() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (!code) {
        return "handshake failed";
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

SessionCache::~SessionCache() {
    for (auto &entry : entries_) {
        SSL_SESSION_free(entry.second);
    }
}

// The extra reference is taken under the lock; otherwise a concurrent put() could free the session
// before the caller holds it. The splice moves the entry to the front and keeps the iterator
// valid.
SSL_SESSION *SessionCache::get(const std::string &key) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.splice(entries_.begin(), entries_, it);
            SSL_SESSION_up_ref(it->second);
            return it->second;
        }
    }
    return nullptr;
}

// Replaces an entry with the same key, then evicts from the back. With capacity 2 and entries B,
// A, putting C leaves C, B and frees A's reference.
void SessionCache::put(const std::string &key, SSL_SESSION *session) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            SSL_SESSION_free(it->second);
            entries_.erase(it);
            break;
        }
    }
    entries_.emplace_front(key, session);
    while (entries_.size() > capacity_) {
        SSL_SESSION_free(entries_.back().second);
        entries_.pop_back();
    }
}

std::size_t SessionCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

SessionCache &sharedSessionCache() {
    static SessionCache *cache = new SessionCache(16);  // lives as long as the process
    return *cache;
}

TlsStream::TlsStream(std::unique_ptr<TcpConn> conn, SSL_CTX *context, SSL *ssl)
    : conn_(std::move(conn)), context_(context), ssl_(ssl) {}

TlsStream::~TlsStream() {
    // A session freed without close_notify is struck from resumption.
    if (SSL_is_init_finished(ssl_)) {
        // Quiet mode marks the shutdown as done without sending anything, as the socket can no
        // longer carry the alert.
        if (conn_->isShutDown() || conn_->fd() < 0) {
            SSL_set_quiet_shutdown(ssl_, 1);
        }
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    // The index was registered without a free function, so the slot is deleted by hand, while ssl_
    // still exists to look it up.
    delete static_cast<CacheSlot *>(SSL_get_ex_data(ssl_, cacheIndex()));
    SSL_free(ssl_);
    SSL_CTX_free(context_);
}

void TlsStream::close() { conn_->close(); }

// True means repeat the same call, false means that the stream ended, and an error covers
// timeouts, our own shutdown and TLS failures. Call it right after the failed SSL call on the same
// thread, because SSL_get_error() reads that thread's error queue. A read may have to wait for
// POLLOUT and a write for POLLIN.
base::Result<bool> TlsStream::retry(int result, Deadline deadline, const char *what) {
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
        if (auto ready = conn_->wait(POLLIN, deadline, what); !ready) {
            return ready.error();
        }
        return true;
    case SSL_ERROR_WANT_WRITE:
        if (auto ready = conn_->wait(POLLOUT, deadline, what); !ready) {
            return ready.error();
        }
        return true;
    case SSL_ERROR_ZERO_RETURN:
        // Our own shutdown() makes the socket report end of stream; the
        // owner must see that its connection was broken off instead.
        if (conn_->isShutDown()) {
            return conn_->closedError(what);
        }
        return false;
    default:
        if (conn_->isShutDown()) {
            ERR_clear_error();
            return conn_->closedError(what);
        }
        return Error::tls(conn_->describe(what) + ": tls: " + lastTlsError());
    }
}

base::Result<std::unique_ptr<TlsStream>> TlsStream::handshake(const base::Context &context,
                                                              std::unique_ptr<TcpConn> conn, const TlsConfig &config,
                                                              const std::string &sessionKey) {
    SSL_CTX *sslContext = SSL_CTX_new(TLS_client_method());
    if (!sslContext) {
        return Error::tls("tls: " + lastTlsError());
    }
    SSL_CTX_set_min_proto_version(sslContext, TLS1_2_VERSION);
    SSL_CTX_set_verify(sslContext, SSL_VERIFY_PEER, nullptr);
    // A peer that closes without close_notify is then reported as an ordinary end of stream, which
    // read() returns as 0.
    SSL_CTX_set_options(sslContext, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (config.roots) {
        SSL_CTX_set1_cert_store(sslContext, config.roots);
    }
    // Client mode is needed for the callback to run; with the internal store off, sessions are
    // kept only by the cache behind it.
    SSL_CTX_set_session_cache_mode(sslContext, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(sslContext, onNewSession);
    SSL *ssl = SSL_new(sslContext);
    // From here the stream owns the connection, the context and the SSL object, so every early
    // return below frees all three.
    std::unique_ptr<TlsStream> stream(new TlsStream(std::move(conn), sslContext, ssl));
    SSL_set_fd(ssl, stream->conn_->fd());
    SSL_set_ex_data(ssl, cacheIndex(), new CacheSlot{config.sessions, sessionKey});

    // SNI carries host names only, so an address is matched against the certificate's IP entries
    // and not sent.
    const auto ip = netaddr::parseIp(config.serverName);
    if (ip) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), config.serverName.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, config.serverName.c_str());
        SSL_set1_host(ssl, config.serverName.c_str());
    }
    if (config.sessions) {
        if (SSL_SESSION *session = config.sessions->get(sessionKey)) {
            // SSL_set_session() takes a reference of its own, so the one from get() is released
            // right after.
            SSL_set_session(ssl, session);
            SSL_SESSION_free(session);
        }
    }

    // When the context ends, the shutdown wakes a wait inside retry(). The hook holds a raw
    // pointer, so it must not outlive the stream.
    auto hook = context.onDone([raw = stream->conn_.get()] { raw->shutdown(); });
    Deadline deadline = stream->conn_->readDeadline();
    // The earlier limit wins: with a read deadline 30 seconds away and a context that ends in 10,
    // the handshake gets 10.
    if (auto end = context.deadline(); end && (!deadline || *end < *deadline)) {
        deadline = end;
    }
    while (true) {
        const int result = SSL_connect(ssl);
        if (result == 1) {
            break;
        }
        // Checked before retry() so that a rejected certificate is reported with its reason; the
        // result stays X509_V_OK while the handshake is merely waiting.
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            ERR_clear_error();
            return Error::tls("tls: certificate verify failed: " + std::string(X509_verify_cert_error_string(verify)));
        }
        auto again = stream->retry(result, deadline, "handshake");
        if (!again || !*again) {
            hook.release();
            // The context's error goes first, because a closed connection may be just the effect
            // of its hook.
            if (auto why = context.err()) {
                return *why;
            }
            if (!again) {
                return again.error();
            }
            return Error::tls("tls: handshake ended by the server");
        }
    }
    if (hook.release()) {
        if (auto why = context.err()) {
            return *why;
        }
    }
    return stream;
}

base::Result<std::size_t> TlsStream::read(void *buffer, std::size_t size) {
    while (true) {
        // Checked on each round because OpenSSL may still hold decrypted bytes, which it would
        // hand out even after shutdown().
        if (conn_->isShutDown()) {
            return conn_->closedError("read");
        }
        const int result = SSL_read(ssl_, buffer, int(std::min<std::size_t>(size, 1 << 30)));
        if (result > 0) {
            return std::size_t(result);
        }
        auto again = retry(result, conn_->readDeadline(), "read");
        if (!again) {
            return again.error();
        }
        if (!*again) {
            return std::size_t(0);
        }
    }
}

base::Result<void> TlsStream::write(std::string_view data) {
    while (!data.empty()) {
        if (conn_->isShutDown()) {
            return conn_->closedError("write");
        }
        // After a wait OpenSSL expects the same data again, so data advances only on success. The
        // length is an int, hence the cap: 3 GiB takes at least three calls.
        const int result = SSL_write(ssl_, data.data(), int(std::min<std::size_t>(data.size(), 1 << 30)));
        if (result > 0) {
            data.remove_prefix(std::size_t(result));
            continue;
        }
        auto again = retry(result, conn_->writeDeadline(), "write");
        if (!again) {
            return again.error();
        }
        // An end of stream is an error here, unlike in read(), since part of data is still unsent.
        if (!*again) {
            return conn_->closedError("write");
        }
    }
    return {};
}

}  // namespace vesk::net
