/*
 * Turns standard input into one request and hands it to the mode named on the command line. The
 * request is read and decoded before the mode is looked at, so bad JSON is reported even for an
 * unknown mode. Partial lines and the final reply share one sink, the final one coming last.
 */
#include "veskmail/cmd/vesk-ai/program.h"

#include <algorithm>
#include <cerrno>
#include <istream>
#include <streambuf>

#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/check.h"
#include "veskmail/cmd/vesk-ai/event.h"
#include "veskmail/cmd/vesk-ai/games.h"
#include "veskmail/cmd/vesk-ai/ink.h"

namespace vesk::ai {
namespace {

// Hands the parser bytes as it asks for them, so nothing past the value is
// waited for, and ends the input at the limit.
class LimitedInput : public std::streambuf {
public:
    LimitedInput(const ReadSome &read, std::size_t limit) : read_(read), left_(limit) {}

protected:
    int_type underflow() override {
        // A value cut off here reaches the parser as unfinished input and becomes a decode error.
        if (left_ == 0)
            return traits_type::eof();
        ssize_t got;
        do {
            got = read_(buffer_, std::min(sizeof buffer_, left_));
        } while (got < 0 && errno == EINTR);
        // A read error ends the input just as a real end does.
        if (got <= 0)
            return traits_type::eof();
        left_ -= static_cast<std::size_t>(got);
        setg(buffer_, buffer_, buffer_ + got);
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    // Held by reference, so the reader must outlive this buffer.
    const ReadSome &read_;
    std::size_t left_;
    char buffer_[4096];
};

bool isJsonSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

base::Result<Request> readRequest(const ReadSome &read) {
    LimitedInput buffer(read, kRequestLimit);
    std::istream input(&buffer);
    // Skipped by hand so that blank input such as " \n\t " gives the zero request and not a parse
    // error.
    while (isJsonSpace(input.peek()))
        input.get();
    if (input.peek() == std::char_traits<char>::eof())
        return Request{};
    base::Json value;
    try {
        input >> value;
    } catch (const nlohmann::json::exception &error) {
        return base::Error::other(error.what());
    }
    return decodeRequest(value);
}

Reply dispatch(const std::string &mode, base::Result<Request> decoded, const ReplyOut &partials,
               const AskClocks &clocks) {
    if (!decoded)
        return failure(codes::kOther, "bad request: " + decoded.error().message());
    Request request = std::move(decoded).value();
    // Has to come before the key check, since ink works without a key.
    if (mode == "ink")
        return readInk(request);
    // The trimmed key is what the modes receive; "  " counts as none.
    request.key = std::string(base::trimSpace(request.key));
    if (request.key.empty())
        return failure(codes::kNoKey, "Add a key for the AI service first (the helper's settings, ⋯).");
    if (mode == "check")
        return check(request);
    if (mode == "ask")
        return ask(std::move(request), partials, clocks);
    if (mode == "game")
        return game(std::move(request));
    if (mode == "event")
        return readEvent(request);
    return failure(codes::kOther, "usage: vesk-ai ask|check");
}

void run(int argc, const char *const *argv, const ReadSome &read, base::LineSink &sink, const AskClocks &clocks) {
    auto decoded = readRequest(read);
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto partials = outTo(sink);
    out(dispatch(mode, std::move(decoded), partials, clocks), sink);
}

}  // namespace vesk::ai
