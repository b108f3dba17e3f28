// The command layer: tags, responses with their literals, tagged replies.

#include <cstring>

#include <fmt/format.h>

#include "veskmail/base/number.h"
#include "veskmail/base/text.h"
#include "veskmail/imap/imap.h"

namespace vesk::imap {
namespace {

using base::Error;

constexpr std::size_t kBufferSize = 64 * 1024;

bool beginsWithFold(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && base::equalFoldAscii(text.substr(0, prefix.size()), prefix);
}

bool needsLiteral(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) != value.npos; }

// The text after "<tag> " when the response is the tagged reply of tag.
std::optional<std::string_view> taggedReply(const Response &response, const std::string &tag) {
    std::string_view text = response.text;
    if (text.size() > tag.size() && text.substr(0, tag.size()) == tag && text[tag.size()] == ' ') {
        return text.substr(tag.size() + 1);
    }
    return std::nullopt;
}

base::Result<std::vector<Response>> outcome(std::string_view reply, std::vector<Response> responses) {
    if (beginsWithFold(reply, "OK")) {
        return responses;
    }
    return Error::refused(std::string(reply));
}

}  // namespace

Conn::Conn(std::unique_ptr<net::Stream> stream, const Timeouts &timeouts)
    : stream_(std::move(stream)), timeouts_(timeouts), buffer_(kBufferSize) {}

Conn::~Conn() { stream_->close(); }

base::Result<std::unique_ptr<Conn>> Conn::NewConn(std::unique_ptr<net::Stream> stream, const Timeouts &timeouts) {
    std::unique_ptr<Conn> conn(new Conn(std::move(stream), timeouts));
    if (auto greeted = conn->greet(); !greeted) {
        return greeted.error();
    }
    return conn;
}

base::Result<void> Conn::greet() {
    startDeadline(timeouts_.greeting);
    auto greeting = read();
    if (!greeting) {
        return greeting.error();
    }
    const std::string_view text = greeting->text;
    if (!text.starts_with("* OK") && !text.starts_with("* PREAUTH")) {
        return Error::other(fmt::format("unexpected greeting: {:.60s}", text));
    }
    return {};
}

std::string Conn::nextTag() { return "a" + std::to_string(++tag_); }

void Conn::startDeadline(std::chrono::milliseconds limit) { stream_->setDeadline(net::Clock::now() + limit); }

Error Conn::broken(Error error) {
    stream_->shutdown();
    start_ = end_ = 0;  // what is buffered is out of step too
    return error;
}

base::Result<void> Conn::write(std::string_view data) { return stream_->write(data); }

base::Result<void> Conn::refill(const char *atEnd) {
    auto got = stream_->read(buffer_.data(), buffer_.size());
    if (!got) {
        return got.error();
    }
    if (*got == 0) {
        return Error::other(atEnd);
    }
    start_ = 0;
    end_ = *got;
    return {};
}

base::Result<std::string> Conn::readLine() {
    std::string line;
    while (true) {
        if (start_ < end_) {
            const char *begin = buffer_.data() + start_;
            const auto *newline = static_cast<const char *>(std::memchr(begin, '\n', end_ - start_));
            const std::size_t take = newline ? std::size_t(newline - begin) + 1 : end_ - start_;
            if (line.size() + take > kMaxLine + 2) {
                return broken(Error::other(fmt::format("imap: a response line is longer than {} bytes", kMaxLine)));
            }
            line.append(begin, take);
            start_ += take;
            if (newline) {
                break;
            }
        }
        if (auto filled = refill("imap: the server closed the connection (EOF)"); !filled) {
            return filled.error();
        }
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

base::Result<void> Conn::readExact(std::size_t count, std::string &out) {
    out.reserve(count);
    while (out.size() < count) {
        if (start_ == end_) {
            if (auto filled = refill("imap: the server closed the connection in a literal (EOF)"); !filled) {
                return filled.error();
            }
        }
        const std::size_t take = std::min(count - out.size(), end_ - start_);
        out.append(buffer_.data() + start_, take);
        start_ += take;
    }
    return {};
}

base::Result<Response> Conn::read() {
    Response response;
    while (true) {
        auto line = readLine();
        if (!line) {
            return line.error();
        }
        response.text += *line;
        const std::string_view text = *line;
        const auto open = text.rfind('{');
        if (open == text.npos || !text.ends_with('}')) {
            return response;
        }
        const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
        const auto count = base::parseDigits<std::size_t>(digits);
        const bool numeric = !digits.empty() && digits.find_first_not_of("0123456789") == digits.npos;
        if (numeric && (!count || *count > kMaxLiteral)) {
            // Reading on would take the literal's bytes for responses.
            return broken(Error::other(
                fmt::format("imap: the server announced a literal of {} bytes, more than {} allowed", digits, kMaxLiteral)));
        }
        if (!count) {
            return response;
        }
        std::string literal;
        if (auto read = readExact(*count, literal); !read) {
            return read.error();
        }
        response.literals.push_back(std::move(literal));
        response.text += ' ';
    }
}

base::Result<std::vector<Response>> Conn::run(std::vector<Arg> pieces, std::chrono::milliseconds limit) {
    const std::string tag = nextTag();
    startDeadline(limit);
    std::vector<Response> responses;
    std::string line = tag + " ";
    bool sentLiteral = false;
    for (auto &piece : pieces) {
        if (piece.kind == Arg::Kind::Text) {
            line += piece.value;
            continue;
        }
        if (piece.kind == Arg::Kind::String && !needsLiteral(piece.value)) {
            line += quote(piece.value);
            continue;
        }
        line += fmt::format("{{{}}}\r\n", piece.value.size());
        if (auto sent = write(line); !sent) {
            return sent.error();
        }
        line.clear();
        while (true) {
            auto response = read();
            if (!response) {
                return response.error();
            }
            if (auto reply = taggedReply(*response, tag)) {
                // Refused before the literal: the data is never sent.
                return outcome(*reply, std::move(responses));
            }
            if (response->text.starts_with('+')) {
                break;
            }
            responses.push_back(std::move(*response));
        }
        if (auto sent = write(piece.value); !sent) {
            return sent.error();
        }
        sentLiteral = true;
    }
    line += "\r\n";
    if (auto sent = write(line); !sent) {
        return sent.error();
    }
    while (true) {
        auto response = read();
        if (!response) {
            return response.error();
        }
        if (auto reply = taggedReply(*response, tag)) {
            return outcome(*reply, std::move(responses));
        }
        if (response->text.starts_with('+') && !sentLiteral) {
            // A server asking for more (a rejected token's details): an
            // empty answer makes it finish with its tagged reply.
            if (auto sent = write("\r\n"); !sent) {
                return sent.error();
            }
            continue;
        }
        responses.push_back(std::move(*response));
    }
}

base::Result<std::vector<Response>> Conn::cmd(std::vector<Arg> pieces) {
    return run(std::move(pieces), timeouts_.command);
}

base::Result<std::vector<Response>> Conn::cmdLiteral(std::string_view command, std::string_view data) {
    return cmd({text(std::string(command) + " "), literal(std::string(data))});
}

bool Conn::capable(std::string_view name) {
    if (caps_.empty()) {
        auto responses = cmd("CAPABILITY");
        if (!responses) {
            return false;
        }
        std::string caps = " ";
        for (const auto &response : *responses) {
            for (char c : response.text) {
                caps += char(std::toupper(static_cast<unsigned char>(c)));
            }
            caps += ' ';
        }
        caps_ = std::move(caps);
    }
    return caps_.find(" " + std::string(name) + " ") != std::string::npos;
}

void Conn::Logout() {
    (void)run({text("LOGOUT")}, timeouts_.logout);
    stream_->close();
}

void Conn::Close() { stream_->close(); }

}  // namespace vesk::imap
