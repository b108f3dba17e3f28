// Opening, signing in and closing connections.

#include <openssl/evp.h>

#include "veskmail/imap/imap.h"
#include "veskmail/net/dialer.h"
#include "veskmail/netaddr/address.h"

namespace vesk::imap {
namespace {

using base::Error;

// Opens, checks and ends signed-in IMAP connections over TLS. connect dials, reads the greeting
// and runs signIn while a context hook can shut the stream down; dial builds on connect and arms a
// second hook that is kept in the returned Dialed until done. Check is dial followed at once by
// done, so a failure to connect or sign in comes back as its error.
std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                        reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
    out.resize(std::size_t(written));
    return out;
}

}  // namespace

// A port already named is kept. An address with colons but no port, such as bare IPv6, goes
// through joinHostPort, because a plainly appended :993 would blend into it.
std::string dialAddress(std::string_view addr) {
    if (netaddr::splitHostPort(addr)) {
        return std::string(addr);
    }
    if (addr.find(':') == addr.npos) {
        return std::string(addr) + ":993";
    }
    return netaddr::joinHostPort(addr, "993");
}

base::Result<void> Conn::signIn(const Login &login) {
    base::Result<std::vector<Response>> reply = std::vector<Response>{};
    if (!login.clientId.empty()) {
        if (login.token.empty()) {
            return Error::other("not signed in");
        }
        // The literal is split before auth because a hex escape takes in every hex digit after it:
        // joined up, \x01a would be the single byte 0x1A.
        const std::string initial = "user=" + login.user + "\x01" + "auth=Bearer " + login.token + "\x01\x01";
        reply = cmd({text("AUTHENTICATE XOAUTH2 " + base64(initial))});
    } else {
        reply = cmd({text("LOGIN "), str(login.user), text(" "), str(login.password)});
    }
    if (reply) {
        return {};
    }
    if (reply.error().kind() != base::ErrorKind::Refused) {
        return reply.error();
    }
    std::string_view reason = reply.error().refusedReply();
    if (reason.starts_with("NO")) {
        reason.remove_prefix(2);
    }
    if (reason.starts_with("BAD")) {
        reason.remove_prefix(3);
    }
    while (!reason.empty() && reason.front() == ' ') {
        reason.remove_prefix(1);
    }
    while (!reason.empty() && reason.back() == ' ') {
        reason.remove_suffix(1);
    }
    return reply.error().wrapAs(base::ErrorKind::Other, "sign-in refused (" + std::string(reason) + ")");
}

base::Result<std::unique_ptr<Conn>> connect(const base::Context &context, const Login &login, X509_STORE *roots,
                                            const Timeouts &timeouts) {
    const std::string address = dialAddress(login.addr);
    auto stream = net::dialTls(context, net::Dialer{timeouts.dial, timeouts.keepAlive}, address,
                               net::TlsConfig{roots, ""});
    if (!stream) {
        return stream.error();
    }
    std::unique_ptr<Conn> conn(new Conn(std::move(*stream), timeouts));
    // Armed before the greeting, so the context's end also breaks off a server that stays silent.
    // The raw pointer holds because the hook is released before conn can go away.
    auto hook = context.onDone([raw = conn.get()] { raw->shutdown(); });
    auto ready = conn->greet();
    if (ready) {
        ready = conn->signIn(login);
    }
    // The context may end just after a successful sign-in; the stream is then already shut down
    // and must not be handed out.
    const bool canceled = hook.release();
    if (!ready) {
        return ready.error();
    }
    if (canceled) {
        return *context.err();
    }
    return conn;
}

base::Result<Dialed> dial(const base::Context &context, const Login &login, X509_STORE *roots,
                          const Timeouts &timeouts) {
    auto conn = connect(context, login, roots, timeouts);
    if (!conn) {
        return conn.error();
    }
    // Moving the unique_ptr into Dialed leaves the Conn at the same address, so the hook's pointer
    // stays good.
    Conn *raw = conn->get();
    auto hook = context.onDone([raw] { raw->shutdown(); });
    return Dialed(std::move(*conn), std::move(hook));
}

// The hook stays armed during LOGOUT, so the context's end can still cut short the wait for the
// reply.
void Dialed::done() {
    (void)conn_->cmd("LOGOUT");
    hook_.release();
    conn_->Close();
}

base::Result<void> Check(const base::Context &context, const Login &login, X509_STORE *roots,
                         const Timeouts &timeouts) {
    auto dialed = dial(context, login, roots, timeouts);
    if (!dialed) {
        return dialed.error();
    }
    dialed->done();
    return {};
}

}  // namespace vesk::imap
