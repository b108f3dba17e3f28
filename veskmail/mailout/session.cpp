/*
 * Speaks the client side of SMTP over a stream: sign-in, envelope, message and goodbye. Bytes read
 * from the stream collect in buffer_, readLine cuts lines from them, readReply joins lines into a
 * reply, and command pairs one written line with one reply. The greeting has to be read first and
 * hello called next, since session asks has() about extensions that hello stored. Errors travel up
 * as results, and a reply with an unwanted code becomes a Refused error.
 */
#include "veskmail/mailout/session.h"

#include <fmt/format.h>

#include "veskmail/base/text.h"

namespace vesk::mailout {

namespace {

// Servers keep lines far shorter; anything longer is not SMTP.
constexpr std::size_t kMaxLine = 64 * 1024;

// Decoding stops at the first character outside the alphabet, padding included, and leftover bits
// are dropped. "T0s=" gives "OK": two digits hold 12 bits, so one byte comes out and four bits
// wait for the next digit.
std::string base64Decode(std::string_view text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        int digit;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        else
            break;
        // At most 12 bits are ever pending, so the mask drops only bits already written out.
        value = (value << 6 | unsigned(digit)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(value >> bits & 0xFF);
        }
    }
    return out;
}

base::Error replyError(const Reply &reply) { return base::Error::refused(reply.text, describe(reply)); }

class Plain : public Mechanism {
public:
    Plain(std::string user, std::string pass) : user_(std::move(user)), pass_(std::move(pass)) {}
    std::pair<std::string, std::string> start() override {
        // An empty authorization identity, NUL, the user, NUL, the password. The NULs are built as
        // one-character strings because a "\0" literal would be appended as nothing.
        return {"PLAIN", std::string(1, '\0') + user_ + std::string(1, '\0') + pass_};
    }
    // All credentials go out with the AUTH line, so a further challenge has no answer. Without one
    // the exchange is over and the empty result means success.
    base::Result<std::string> next(std::string_view, bool more) override {
        if (more)
            return base::Error::other("unexpected challenge from the mail server");
        return std::string();
    }

private:
    std::string user_, pass_;
};

class XOAuth2 : public Mechanism {
public:
    XOAuth2(std::string user, std::string token) : user_(std::move(user)), token_(std::move(token)) {}
    std::pair<std::string, std::string> start() override {
        // The \x01 stands in a literal of its own, since directly before "auth" the "a" would be
        // read as another hex digit.
        return {"XOAUTH2", "user=" + user_ + "\x01" + "auth=Bearer " + token_ + "\x01\x01"};
    }
    // The challenge carries the server's error details; an empty answer
    // makes the server end the exchange with its failure reply.
    base::Result<std::string> next(std::string_view, bool) override { return std::string(); }

private:
    std::string user_, token_;
};

}  // namespace

std::unique_ptr<Mechanism> plain(std::string user, std::string pass) {
    return std::make_unique<Plain>(std::move(user), std::move(pass));
}
std::unique_ptr<Mechanism> xoauth2(std::string user, std::string token) {
    return std::make_unique<XOAuth2>(std::move(user), std::move(token));
}

// Bytes after the line end stay in buffer_ for the next call, as one read may bring several lines
// or only part of one.
base::Result<std::string> Client::readLine() {
    for (;;) {
        if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return line;
        }
        // Checked only when no full line is buffered, so a server that never ends its line cannot
        // make the buffer grow without limit.
        if (buffer_.size() > kMaxLine)
            return base::Error::other("the mail server sent an overlong line");
        char chunk[4096];
        auto got = stream_->read(chunk, sizeof chunk);
        if (!got)
            return std::move(got).error();
        if (*got == 0)
            return base::Error::other("the mail server closed the connection");
        buffer_.append(chunk, *got);
    }
}

base::Result<Reply> Client::readReply() {
    ReplyParser parser;
    for (;;) {
        auto line = readLine();
        if (!line)
            return std::move(line).error();
        auto reply = parser.add(*line);
        if (!reply)
            return std::move(reply).error();
        if (*reply)
            return std::move(**reply);
    }
}

base::Result<void> Client::writeLine(std::string_view line) {
    // A line break inside would smuggle in a command of its own.
    if (line.find_first_of("\r\n") != std::string_view::npos)
        return base::Error::other("a mail command must not contain a line break");
    return stream_->write(std::string(line) + "\r\n");
}

base::Result<Reply> Client::command(std::string_view line, int expected) {
    if (auto written = writeLine(line); !written)
        return written.error();
    auto reply = readReply();
    if (!reply)
        return reply;
    // An expected value below 10 names a whole class: 2 accepts 250 and 251 alike. Larger values
    // must match exactly.
    const bool ok = expected < 10 ? reply->code / 100 == expected : reply->code == expected;
    if (!ok)
        return replyError(*reply);
    return reply;
}

base::Result<void> Client::greeting() {
    auto reply = readReply();
    if (!reply)
        return std::move(reply).error();
    if (reply->code != 220)
        return replyError(*reply);
    return {};
}

base::Result<void> Client::hello() {
    // Cleared first so that extensions from an earlier hello do not survive, also when only HELO
    // succeeds.
    extensions_.clear();
    auto reply = command("EHLO localhost", 250);
    if (!reply) {
        // HELO is tried only when the server answered and refused. After a read or write failure a
        // second command would have no use.
        if (!reply.error().is(base::ErrorKind::Refused))
            return std::move(reply).error();
        auto helo = command("HELO localhost", 250);
        if (!helo)
            return std::move(helo).error();
        return {};
    }
    const auto lines = reply->text;
    std::size_t at = lines.find('\n');  // the first line is the server's greeting
    // Here at is the "\n" before the line being read. A line "SIZE 1000" is stored as SIZE with
    // the value "1000", one without a space with an empty value. Keywords are stored in upper
    // case, so has() must be asked in upper case.
    while (at != std::string::npos) {
        const std::size_t end = lines.find('\n', at + 1);
        const std::string line = lines.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        const auto space = line.find(' ');
        std::string keyword = line.substr(0, space);
        for (char &c : keyword)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        extensions_[keyword] = space == std::string::npos ? "" : line.substr(space + 1);
        at = end;
    }
    return {};
}

bool Client::has(std::string_view extension) const { return extensions_.count(std::string(extension)) > 0; }

// Sends the first response along with AUTH, then answers each 334 challenge until the server
// accepts with 235 or refuses with another code. User "u" with password "p" gives "AUTH PLAIN
// AHUAcA==".
base::Result<void> Client::auth(Mechanism &mechanism) {
    auto [name, initial] = mechanism.start();
    std::string line = "AUTH " + name;
    if (!initial.empty())
        line += " " + internal::base64(initial);
    if (auto written = writeLine(line); !written)
        return written;
    for (;;) {
        auto reply = readReply();
        if (!reply)
            return std::move(reply).error();
        if (reply->code == 235) {
            // The mechanism has the last word even after the server accepted the sign-in.
            if (auto last = mechanism.next({}, false); !last)
                return std::move(last).error();
            return {};
        }
        if (reply->code != 334)
            return replyError(*reply);
        auto answer = mechanism.next(base64Decode(reply->text), true);
        if (!answer) {
            // Cancel the exchange, then leave.
            (void)command("*", 5);
            (void)quit();
            // The outcomes of the cancel and of QUIT are dropped so that the caller sees the
            // mechanism's own error.
            return std::move(answer).error();
        }
        if (auto written = writeLine(internal::base64(*answer)); !written)
            return written;
    }
}

base::Result<void> Client::data(std::string_view message) {
    if (auto ready = command("DATA", 354); !ready)
        return std::move(ready).error();
    std::string stuffed;
    stuffed.reserve(message.size() + message.size() / 64 + 8);
    bool lineStart = true;
    for (const char c : message) {
        // A line of one dot ends the message, so a dot at a line start is doubled: ".x" is sent as
        // "..x" and the server removes the extra one.
        if (lineStart && c == '.')
            stuffed += '.';
        stuffed += c;
        lineStart = c == '\n';
    }
    // The closing dot must stand on its own line, so a message without a final line end gets one.
    if (!message.empty() && !lineStart)
        stuffed += "\r\n";
    stuffed += ".\r\n";
    // Written straight to the stream, because writeLine refuses text with line breaks.
    if (auto written = stream_->write(stuffed); !written)
        return written;
    auto reply = readReply();
    if (!reply)
        return std::move(reply).error();
    if (reply->code != 250)
        return replyError(*reply);
    return {};
}

base::Result<void> Client::quit() {
    if (auto reply = command("QUIT", 221); !reply)
        return std::move(reply).error();
    return {};
}

// Expects a client that has already been greeted. Without a mail it only signs in and quits, which
// tests the credentials.
base::Result<void> session(Client &client, Mechanism &mechanism, const Mail *mail, const base::Time &now) {
    if (auto signedIn = client.auth(mechanism); !signedIn)
        return signedIn.error().wrapAs(base::ErrorKind::Other, fmt::format("sign-in refused ({})", signedIn.error().message()));
    if (!mail)
        return client.quit();
    // Addresses are checked before MAIL FROM, so a bad one fails before the server has begun a
    // transaction.
    auto recipients = Recipients(mail->to);
    if (!recipients)
        return std::move(recipients).error();
    std::string from = "MAIL FROM:<" + mail->from + ">";
    // These parameters may be sent only to a server that listed the extension in its EHLO reply.
    if (client.has("8BITMIME"))
        from += " BODY=8BITMIME";
    if (client.has("SMTPUTF8"))
        from += " SMTPUTF8";
    if (auto sent = client.command(from, 250); !sent)
        return std::move(sent).error();
    // The first refused recipient ends the session before DATA, so the message is not sent to just
    // some of them.
    for (const auto &to : *recipients) {
        auto accepted = client.command("RCPT TO:<" + to + ">", 2);
        if (!accepted)
            return accepted.error().wrapAs(
                base::ErrorKind::Other, fmt::format("the server would not accept {} ({})", to, accepted.error().message()));
    }
    if (auto sent = client.data(Build(*mail, now)); !sent)
        return sent;
    return client.quit();
}

}  // namespace vesk::mailout
