#pragma once
// The SMTP dialogue once a connection stands, apart from how it was opened,
// so tests can play a server over any stream.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "veskmail/base/result.h"
#include "veskmail/base/time.h"
#include "veskmail/mailout/mail.h"
#include "veskmail/mailout/reply.h"
#include "veskmail/net/stream.h"

namespace vesk::mailout {

// An SMTP sign-in mechanism.
class Mechanism {
public:
    virtual ~Mechanism() = default;
    // The mechanism's name and its initial response.
    virtual std::pair<std::string, std::string> start() = 0;
    // The answer to a server challenge (more: the exchange goes on), or an
    // error that ends it.
    virtual base::Result<std::string> next(std::string_view challenge, bool more) = 0;
};

std::unique_ptr<Mechanism> plain(std::string user, std::string pass);
std::unique_ptr<Mechanism> xoauth2(std::string user, std::string token);

class Client {
public:
    explicit Client(net::Stream &stream) : stream_(&stream) {}

    // Continues on another stream (after STARTTLS); nothing may be buffered.
    void rebind(net::Stream &stream) { stream_ = &stream; }
    bool buffered() const { return !buffer_.empty(); }

    base::Result<void> greeting();
    // EHLO, or HELO when EHLO is refused; learns the extensions.
    base::Result<void> hello();
    bool has(std::string_view extension) const;
    // A command and the reply it must get (a code of one digit: any of that class).
    base::Result<Reply> command(std::string_view line, int expected);
    base::Result<void> auth(Mechanism &mechanism);
    // The message, dot-stuffed, then the closing "." line.
    base::Result<void> data(std::string_view message);
    base::Result<void> quit();

private:
    base::Result<std::string> readLine();
    base::Result<Reply> readReply();
    base::Result<void> writeLine(std::string_view line);

    net::Stream *stream_;
    std::string buffer_;
    std::map<std::string, std::string> extensions_;  // upper-case keyword to parameters
};

// AUTH, then with a mail: envelope, DATA and QUIT; without one: QUIT.
base::Result<void> session(Client &client, Mechanism &mechanism, const Mail *mail, const base::Time &now);

}  // namespace vesk::mailout
