/*
 * Opens the connection to a submission server, runs the SMTP dialogue over it and closes it again.
 * SendVia takes one of two paths: TLS from the first byte, or a plain connection that has to be
 * upgraded with STARTTLS before credentials go out. Both end in converse, which picks the sign-in
 * mechanism and hands over to session. While a dialogue runs, a hook on the context can shut its
 * stream down, so the hook is released before that stream is closed or moved.
 */
#include "veskmail/mailout/smtp.h"

#include <chrono>

#include "veskmail/mailout/session.h"
#include "veskmail/net/dialer.h"

namespace vesk::mailout {

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 20s;
constexpr auto kDialogueTimeout = 90s;

// Closes the connection when the context ends, which breaks off whatever
// step is waiting on it.
base::DoneHook watch(const base::Context &context, net::Stream &stream) {
    return context.onDone([&stream] { stream.shutdown(); });
}

base::Result<void> converse(Client &client, const Credentials &credentials, const Mail *mail) {
    auto mechanism = credentials.oauth ? xoauth2(credentials.user, credentials.secret)
                                       : plain(credentials.user, credentials.secret);
    return session(client, *mechanism, mail, base::Time::now());
}

}  // namespace

std::string serverAddress(const std::string &host, int port) {
    // A colon in the host is taken as the mark of an IPv6 literal, whose own colons would blur
    // where the port begins: "::1" with 465 gives "[::1]:465", while a name gives "name:465".
    if (host.find(':') != std::string::npos)
        return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

base::Result<void> SendVia(const base::Context &context, const Server &server, const Credentials &credentials,
                           X509_STORE *roots, const Mail *mail) {
    const std::string address = serverAddress(server.host, server.port);
    net::TlsConfig tls{.roots = roots, .serverName = server.host};
    const net::Dialer dialer{.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kConnectTimeout)};

    if (!server.startTls) {
        auto stream = net::dialTls(context, dialer, address, tls);
        if (!stream)
            return std::move(stream).error();
        net::TlsStream &conn = **stream;
        auto hook = watch(context, conn);
        conn.setDeadline(net::Clock::now() + kDialogueTimeout);
        Client client(conn);
        auto result = [&]() -> base::Result<void> {
            if (auto greeted = client.greeting(); !greeted)
                return greeted;
            if (auto hello = client.hello(); !hello)
                return hello;
            return converse(client, credentials, mail);
        }();
        hook.release();
        conn.close();
        // Once the hook has shut the stream down, the dialogue fails with a mere stream error; the
        // context's own error tells the caller the real cause.
        if (!result && context.done())
            return *context.err();
        return result;
    }

    auto dialed = net::dial(context, dialer, address);
    if (!dialed)
        return std::move(dialed).error();
    std::unique_ptr<net::TcpConn> plainConn = std::move(*dialed);
    plainConn->setDeadline(net::Clock::now() + kDialogueTimeout);
    // Kept for the encrypted stream, so that both halves of the dialogue share one 90 s budget
    // instead of starting a new one after the handshake.
    const auto deadline = plainConn->readDeadline();
    Client client(*plainConn);
    auto hook = watch(context, *plainConn);
    auto upgrade = [&]() -> base::Result<void> {
        if (auto greeted = client.greeting(); !greeted)
            return greeted;
        if (auto hello = client.hello(); !hello)
            return hello;
        if (!client.has("STARTTLS"))
            return base::Error::other("the server doesn't offer encryption (STARTTLS)");
        if (auto started = client.command("STARTTLS", 220); !started)
            return std::move(started).error();
        // Bytes sent before the handshake would pass as if they came encrypted.
        if (client.buffered())
            return base::Error::other("the mail server sent data before encryption began");
        return {};
    }();
    hook.release();
    if (!upgrade) {
        plainConn->close();
        if (context.done())
            return *context.err();
        return upgrade;
    }
    auto secured = net::TlsStream::handshake(context, std::move(plainConn), tls, address);
    if (!secured)
        return std::move(secured).error();
    net::TlsStream &conn = **secured;
    conn.setDeadline(deadline);
    // The client still points at the plain connection, which the TLS stream now owns; without
    // this, its next commands would bypass the encryption.
    client.rebind(conn);
    hook = watch(context, conn);
    auto result = [&]() -> base::Result<void> {
        // What the server announced before encryption no longer counts, so the greeting command is
        // repeated over TLS.
        if (auto hello = client.hello(); !hello)
            return hello;
        return converse(client, credentials, mail);
    }();
    hook.release();
    conn.close();
    if (!result && context.done())
        return *context.err();
    return result;
}

}  // namespace vesk::mailout
