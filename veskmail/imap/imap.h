#pragma once
// The mail engine's own IMAP4rev1 client over implicit TLS: one signed-in
// connection, its tagged commands, and the mailbox operations the engine's
// commands need. It never logs; every failure is an error value, and a
// refusal by a working server (a tagged NO or BAD) is an Error of kind
// Refused, the only error after which the connection stays usable.

#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/base/time.h"
#include "veskmail/imap/box.h"
#include "veskmail/net/stream.h"

namespace vesk::imap {

// The sign-in record the engine builds from an account for each connection.
struct Login {
    std::string name;      // display name; not used by the client
    std::string addr;      // "host:port", "[v6]:port", a bare host or a bare IPv6 address
    std::string user;
    std::string password;  // LOGIN; empty for token accounts
    std::string clientId;  // not empty: sign in with XOAUTH2 (the value itself is never sent)
    std::string token;     // the OAuth access token of a token account
};

// One message as a fetch reports it.
struct Fetched {
    std::uint32_t uid = 0;
    bool seen = false;
    base::Time date;            // INTERNALDATE; the zero time when absent or unreadable
    std::int64_t size = 0;      // RFC822.SIZE
    std::string header;         // the header fields fetched, as sent
    std::vector<std::string> labels;  // Gmail labels, only from Gmail servers
    std::string raw;            // the whole message, or its first 16 MiB; empty when not fetched
    bool partial = false;       // raw holds only the beginning of a larger message
};

// One server response: its lines joined (a space where each literal stood)
// and the literals it carried, in order.
struct Response {
    std::string text;
    std::vector<std::string> literals;
};

// Whether the caller needs the whole text of the message with that UID.
using BodyTest = std::function<bool(std::uint32_t uid)>;

// Largest literal read; a larger one is a broken stream.
inline constexpr std::size_t kMaxLiteral = 32 * 1024 * 1024;
// Longest response line read.
inline constexpr std::size_t kMaxLine = 16 * 1024 * 1024;
// Messages above this size are fetched only this far.
inline constexpr std::int64_t kPartialLimit = 16 * 1024 * 1024;

// One piece of a command line: text sent as it is, or a string argument,
// sent quoted, or as a synchronizing literal when it holds CR, LF or NUL
// (which would otherwise end the line and start a command of its own).
struct Arg {
    enum class Kind { Text, String, Literal };
    Kind kind;
    std::string value;
};
inline Arg text(std::string value) { return {Arg::Kind::Text, std::move(value)}; }
inline Arg str(std::string value) { return {Arg::Kind::String, std::move(value)}; }
inline Arg literal(std::string value) { return {Arg::Kind::Literal, std::move(value)}; }

// Time limits of one connection; the tests shorten them.
struct Timeouts {
    std::chrono::milliseconds greeting{30000};
    std::chrono::milliseconds command{90000};
    std::chrono::milliseconds logout{3000};
    std::chrono::milliseconds dial{20000};
    std::chrono::milliseconds keepAlive{30000};
};

class Conn {
public:
    // Wraps an open stream and reads the greeting.
    static base::Result<std::unique_ptr<Conn>> NewConn(std::unique_ptr<net::Stream> stream,
                                                       const Timeouts &timeouts = {});
    ~Conn();
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    base::Result<void> signIn(const Login &login);

    // One tagged command; the pieces are joined as they are, a String piece
    // quoted (or sent as a literal when it must be); the untagged
    // responses come back.
    base::Result<std::vector<Response>> cmd(std::vector<Arg> pieces);
    base::Result<std::vector<Response>> cmd(std::string_view command) { return cmd({text(std::string(command))}); }
    // A command whose last argument is a synchronizing literal.
    base::Result<std::vector<Response>> cmdLiteral(std::string_view command, std::string_view data);
    // One response with its literals.
    base::Result<Response> read();
    bool capable(std::string_view name);

    // Mailbox operations.
    base::Result<std::vector<Box>> Boxes();
    base::Result<void> Select(std::string_view box);
    // The newest n messages of a folder and its UID validity; msgs holds
    // what was gathered even when an error came later.
    base::Result<void> Latest(const Login &login, std::string_view box, int n, const BodyTest &body,
                              std::uint32_t &validity, std::vector<Fetched> &msgs);
    base::Result<void> Search(const Login &login, std::string_view box, int n, std::string_view query,
                              const BodyTest &body, std::vector<Fetched> &msgs);
    base::Result<void> fetchList(const Login &login, std::string_view prefix, const BodyTest &body,
                                 std::vector<Fetched> &msgs);
    // Moves the message to destination, or deletes it when that is empty.
    base::Result<void> Delete(std::uint32_t uid, std::string_view destination);
    base::Result<void> Create(std::string_view box);
    base::Result<void> Append(std::string_view box, std::string_view message, bool seen);

    // Sends LOGOUT within the logout limit, ignores the outcome, closes.
    void Logout();
    void Close();
    // Safe from any thread: pending and later reads and writes fail at once.
    void shutdown() { stream_->shutdown(); }

    // Message count of the mailbox last examined by Latest.
    std::int64_t exists() const { return exists_; }
    int tag() const { return tag_; }

private:
    friend base::Result<std::unique_ptr<Conn>> connect(const base::Context &, const Login &, X509_STORE *,
                                                       const Timeouts &);
    Conn(std::unique_ptr<net::Stream> stream, const Timeouts &timeouts);
    base::Result<void> greet();

    std::string nextTag();
    void startDeadline(std::chrono::milliseconds limit);
    base::Result<std::string> readLine();
    base::Result<void> readExact(std::size_t count, std::string &out);
    // Reads what the stream has into the empty buffer; atEnd is the error
    // when the server has closed the connection.
    base::Result<void> refill(const char *atEnd);
    // Writes the pieces after the tag, each literal once the server asks
    // for it, then reads to the tagged reply.
    base::Result<std::vector<Response>> run(std::vector<Arg> pieces, std::chrono::milliseconds limit);
    base::Result<void> write(std::string_view data);
    // A broken stream is closed, so nothing later reads a desynchronised one.
    base::Error broken(base::Error error);

    std::unique_ptr<net::Stream> stream_;
    Timeouts timeouts_;
    std::vector<char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    int tag_ = 0;
    std::string caps_;
    std::int64_t exists_ = 0;
};

// Opens the TLS stream, reads the greeting and signs in; the context's end
// breaks off everything up to the sign-in.
base::Result<std::unique_ptr<Conn>> connect(const base::Context &context, const Login &login, X509_STORE *roots,
                                            const Timeouts &timeouts = {});

// connect, with the stream also closed whenever the context ends while it
// is in use; done() logs out and closes.
class Dialed {
public:
    Dialed(std::unique_ptr<Conn> conn, base::DoneHook hook) : conn_(std::move(conn)), hook_(std::move(hook)) {}
    Conn &conn() { return *conn_; }
    void done();

private:
    std::unique_ptr<Conn> conn_;
    base::DoneHook hook_;
};
base::Result<Dialed> dial(const base::Context &context, const Login &login, X509_STORE *roots,
                          const Timeouts &timeouts = {});
// Tests a new account's server: dial, then done at once.
base::Result<void> Check(const base::Context &context, const Login &login, X509_STORE *roots,
                         const Timeouts &timeouts = {});

// The address dialled for a Login's addr: a port of 993 where none is named.
std::string dialAddress(std::string_view addr);

std::string quote(std::string_view text);
inline std::string quoteBox(std::string_view name) { return quote(name); }
std::string unquote(std::string_view text);
// Modified UTF-7 mailbox names to UTF-8; undecodable runs stay as they are.
std::string utf7(std::string_view text);
// The Gmail labels of a FETCH response text.
std::vector<std::string> labels(std::string_view text);
bool isGmail(const Login &login);

}  // namespace vesk::imap
