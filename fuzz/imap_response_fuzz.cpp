// The IMAP client reading a server's side of a conversation: the input is
// everything the server sends (greeting, then the replies to a folder list,
// a fetch of the newest messages, a search and an append, tagged a1, a2 ...).
// Properties: nothing reads past the input or crashes; folders have a kind
// of 0, 1 or 2 and come sorted by it; fetched messages come highest UID
// first; no literal is larger than the client's limit; once the client
// reports a broken stream, nothing more is read from it.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/imap/imap.h"

namespace {

using namespace vesk;

// The server's bytes, handed out in small pieces so that lines and literals
// cross read boundaries; what the client writes goes nowhere.
class ScriptStream : public net::Stream {
public:
    explicit ScriptStream(std::string_view data) : data_(data) {}
    base::Result<std::size_t> read(void *buffer, std::size_t size) override {
        if (shut_) {
            return base::Error::other("read: use of closed network connection");
        }
        const std::size_t take = std::min({size, data_.size(), std::size_t(4093)});
        std::memcpy(buffer, data_.data(), take);
        data_.remove_prefix(take);
        return take;
    }
    base::Result<void> write(std::string_view) override {
        if (shut_) {
            return base::Error::other("write: use of closed network connection");
        }
        return {};
    }
    void setReadDeadline(net::Deadline) override {}
    void setWriteDeadline(net::Deadline) override {}
    void shutdown() override { shut_ = true; }
    void close() override { shut_ = true; }
    std::string localAddress() const override { return "fuzz"; }
    std::string remoteAddress() const override { return "fuzz"; }

private:
    std::string_view data_;
    bool shut_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = vesk::fuzz::asText(data, size);
    auto conn = imap::Conn::NewConn(std::make_unique<ScriptStream>(text));
    if (!conn) {
        return 0;
    }
    const imap::Login gmail{"", "imap.gmail.com", "ann", "pw", "", ""};
    if (auto boxes = (*conn)->Boxes()) {
        for (const auto &box : *boxes) {
            VESK_FUZZ_CHECK(box.kind >= 0 && box.kind <= 2, "a folder kind out of range");
        }
        VESK_FUZZ_CHECK(std::is_sorted(boxes->begin(), boxes->end(),
                                       [](const imap::Box &a, const imap::Box &b) { return a.kind < b.kind; }),
                        "folders not sorted by kind");
    }
    std::uint32_t validity = 0;
    std::vector<imap::Fetched> msgs;
    (void)(*conn)->Latest(gmail, "INBOX", 50, [](std::uint32_t uid) { return uid % 2 == 0; }, validity, msgs);
    const auto highestFirst = [](const imap::Fetched &a, const imap::Fetched &b) { return a.uid > b.uid; };
    VESK_FUZZ_CHECK(std::is_sorted(msgs.begin(), msgs.end(), highestFirst), "messages not highest UID first");
    for (const auto &m : msgs) {
        VESK_FUZZ_CHECK(m.raw.size() <= imap::kMaxLiteral && m.header.size() <= imap::kMaxLiteral,
                        "a literal over the limit");
    }
    (void)(*conn)->Search(gmail, "INBOX", 50, "\xC3\xBC" "ber", nullptr, msgs);
    VESK_FUZZ_CHECK(std::is_sorted(msgs.begin(), msgs.end(), highestFirst), "search results not highest UID first");
    auto appended = (*conn)->Append("Sent", "Subject: x\r\n\r\nbody\r\n", true);
    if (!appended && appended.error().kind() != base::ErrorKind::Refused) {
        VESK_FUZZ_CHECK(!(*conn)->read(), "read on after a broken stream");
    }
    return 0;
}
