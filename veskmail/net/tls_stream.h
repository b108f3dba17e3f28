#pragma once
// A TLS client stream over a TcpConn, verified against a root pool, with
// sessions resumed from a cache shared by the whole process. Writes go
// through OpenSSL's socket BIO, so programs ignore SIGPIPE (a peer that
// hung up then gives EPIPE, not death).

#include <openssl/ssl.h>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "veskmail/base/context.h"
#include "veskmail/net/tcp_conn.h"

namespace vesk::net {

// Least recently used TLS client sessions by "host:port"; safe for
// concurrent use.
class SessionCache {
public:
    explicit SessionCache(std::size_t capacity = 16) : capacity_(capacity) {}
    ~SessionCache();
    SessionCache(const SessionCache &) = delete;
    SessionCache &operator=(const SessionCache &) = delete;

    // A reference of the caller's own (SSL_SESSION_free it), or null.
    SSL_SESSION *get(const std::string &key);
    // Takes over the caller's reference.
    void put(const std::string &key, SSL_SESSION *session);
    std::size_t size() const;

private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::list<std::pair<std::string, SSL_SESSION *>> entries_;  // most recent first
};

SessionCache &sharedSessionCache();

struct TlsConfig {
    X509_STORE *roots = nullptr;          // trusted roots (certs::Pool() in the programs)
    std::string serverName;               // checked against the certificate and sent as SNI
    SessionCache *sessions = &sharedSessionCache();  // null: no resumption
};

class TlsStream : public Stream {
public:
    ~TlsStream() override;

    // Runs the handshake over conn, bounded by conn's deadlines and the
    // context. sessionKey names the server in the session cache.
    static base::Result<std::unique_ptr<TlsStream>> handshake(const base::Context &context,
                                                              std::unique_ptr<TcpConn> conn, const TlsConfig &config,
                                                              const std::string &sessionKey);

    base::Result<std::size_t> read(void *buffer, std::size_t size) override;
    base::Result<void> write(std::string_view data) override;
    void setReadDeadline(Deadline deadline) override { conn_->setReadDeadline(deadline); }
    void setWriteDeadline(Deadline deadline) override { conn_->setWriteDeadline(deadline); }
    void shutdown() override { conn_->shutdown(); }
    void close() override;
    std::string localAddress() const override { return conn_->localAddress(); }
    std::string remoteAddress() const override { return conn_->remoteAddress(); }

    bool sessionReused() const { return SSL_session_reused(ssl_) == 1; }

private:
    TlsStream(std::unique_ptr<TcpConn> conn, SSL_CTX *context, SSL *ssl);
    // Waits as OpenSSL asks after a call that returned result.
    base::Result<bool> retry(int result, Deadline deadline, const char *what);

    std::unique_ptr<TcpConn> conn_;
    SSL_CTX *context_;
    SSL *ssl_;
};

}  // namespace vesk::net
