// The SMTP client reading a server's side of a sending: the input is
// everything the server sends (greeting, EHLO reply, AUTH, MAIL, RCPT, DATA
// and QUIT replies). Properties: nothing reads past the input or crashes;
// every reply handed out has a three-digit code of 100 or more; the
// dialogue ends, with an error or without.
#include <algorithm>
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/mailout/reply.h"
#include "veskmail/mailout/session.h"

namespace {

using namespace vesk;

// The server's bytes in small pieces, so lines cross read boundaries;
// what the client writes goes nowhere.
class ScriptStream : public net::Stream {
public:
    explicit ScriptStream(std::string_view data) : data_(data) {}
    base::Result<std::size_t> read(void *buffer, std::size_t size) override {
        const std::size_t take = std::min({size, data_.size(), std::size_t(97)});
        std::memcpy(buffer, data_.data(), take);
        data_.remove_prefix(take);
        return take;
    }
    base::Result<void> write(std::string_view) override { return {}; }
    void setReadDeadline(net::Deadline) override {}
    void setWriteDeadline(net::Deadline) override {}
    void shutdown() override {}
    void close() override {}
    std::string localAddress() const override { return "127.0.0.1:1"; }
    std::string remoteAddress() const override { return "127.0.0.1:2"; }

private:
    std::string_view data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = vesk::fuzz::asText(data, size);

    mailout::ReplyParser parser;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = std::min(text.find('\n', start), text.size());
        auto reply = parser.add(text.substr(start, end - start));
        if (reply && *reply)
            VESK_FUZZ_CHECK((*reply)->code >= 100 && (*reply)->code <= 999, "reply code out of range");
        if (!reply)
            parser = {};
        start = end + 1;
    }

    ScriptStream stream(text);
    mailout::Client client(stream);
    if (!client.greeting() || !client.hello())
        return 0;
    auto mechanism = mailout::plain("ann@example.test", "secret");
    const mailout::Mail mail{.from = "ann@example.test", .to = "bob@example.test, cy@example.test", .text = "hi"};
    (void)mailout::session(client, *mechanism, &mail, base::Time::fromUnix(0));
    return 0;
}
