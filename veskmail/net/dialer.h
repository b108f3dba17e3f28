#pragma once
// Opening connections: names through the process-wide resolver, every wait
// bounded by the dial time-out and the context, the first error reported
// when every address fails.

#include <chrono>
#include <memory>
#include <string>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/net/tcp_conn.h"
#include "veskmail/net/tls_stream.h"

namespace vesk::net {

struct Dialer {
    std::chrono::milliseconds timeout{0};    // connection set-up (with TLS: the handshake too); 0: none
    std::chrono::milliseconds keepAlive{0};  // TCP keep-alive probe interval; 0: off
};

// address is "host:port" or "[v6]:port".
base::Result<std::unique_ptr<TcpConn>> dial(const base::Context &context, const Dialer &dialer,
                                            const std::string &address);

// dial, then a TLS client handshake. An empty serverName in the config means
// the host part of address.
base::Result<std::unique_ptr<TlsStream>> dialTls(const base::Context &context, const Dialer &dialer,
                                                 const std::string &address, TlsConfig config);

}  // namespace vesk::net
