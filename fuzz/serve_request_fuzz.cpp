// The mail engine's serve input: a byte stream read as request lines the
// way serve mode reads standard input (with small buffers, so growing and
// the too-long-line end are reached), each line decoded as a request and
// run against a small store; cancel lines go to the server's cancel table.
// Properties: the replies of every request are well-formed data lines with
// its id (checkServedReplies), and a cancel line starts and answers nothing.
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/mail_fixture.h"
#include "veskmail/cmd/vesk-mail/line_reader.h"
#include "veskmail/cmd/vesk-mail/serve.h"

namespace {

constexpr std::size_t maxRequestsPerInput = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto store = std::make_shared<vesk::store::Store>(vesk::fuzz::resetMailStore());
    auto unused = std::make_shared<vesk::fuzz::KeptLines>();
    const auto server = std::make_shared<vesk::mail::Server>(unused, store);

    const int fd = ::memfd_create("serve-input", MFD_CLOEXEC);
    VESK_FUZZ_CHECK(fd >= 0 && ::write(fd, data, size) == ssize_t(size) && ::lseek(fd, 0, SEEK_SET) == 0,
                    "cannot hold the input in a memory file");
    vesk::mail::LineReader reader(fd, 16, 1024);
    std::size_t requests = 0;
    while (auto line = reader.next()) {
        VESK_FUZZ_CHECK(line->size() <= 1024 && line->find('\n') == std::string_view::npos, "a line that is none");
        const auto request = vesk::mail::decodeServeRequest(*line);
        if (!request)
            continue;
        if (request->cancel != 0) {
            // Nothing runs, so this only looks the id up.
            server->handleLine(*line);
            continue;
        }
        if (++requests > maxRequestsPerInput)
            break;
        vesk::fuzz::KeptLines out;
        std::string input = request->input;
        vesk::mail::Req req(vesk::base::Context().withCancel(), request->id, [&input] { return input; }, true, out,
                            *store);
        const bool ok = vesk::mail::runRequest(req, request->args, vesk::mail::commands());
        vesk::fuzz::checkServedReplies(out.lines, request->id, ok);
    }
    ::close(fd);
    VESK_FUZZ_CHECK(unused->lines.empty() && server->running() == 0, "a cancel line started or answered something");
    return 0;
}
