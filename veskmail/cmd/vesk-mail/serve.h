#pragma once
// Serve mode: requests arrive as JSON lines, each runs on a thread of its
// own, and every reply line carries the request's id, followed by one done
// line per request. A cancel line ends a running request's context.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/context.h"
#include "veskmail/base/line_sink.h"
#include "veskmail/cmd/vesk-mail/dispatcher.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

struct ServeRequest {
    std::int64_t id = 0;
    std::vector<std::string> args;
    std::string input;
    std::int64_t cancel = 0;
};

// Nothing for a line that is no request line (not JSON, not an object, a
// member of the wrong type).
std::optional<ServeRequest> decodeServeRequest(std::string_view line);

// Runs one request through the dispatcher and reports how it ended: false
// after fail() or a fault. A fault is written to standard error with a stack
// trace and answered with "The mail engine hit a problem: ...".
bool runRequest(Req &req, const std::vector<std::string> &args, const CommandTable &table);

// Owned through a shared_ptr: request threads are never joined (the process
// leaves with _exit at the end of input), so they keep the server alive.
class Server : public std::enable_shared_from_this<Server> {
public:
    Server(std::shared_ptr<base::LineSink> out, std::shared_ptr<const store::Store> store,
           const CommandTable &table = commands());

    // Reads request lines until the input ends, then closes the output: tasks
    // still running write nothing more.
    void serve(int fd);
    void handleLine(std::string_view line);
    int running() const { return running_.load(); }

private:
    void start(ServeRequest request);

    std::shared_ptr<base::LineSink> out_;
    std::shared_ptr<const store::Store> store_;
    const CommandTable &table_;
    std::mutex cancelLock_;
    std::map<std::int64_t, base::Context> cancels_;
    std::atomic<int> running_{0};
};

}  // namespace vesk::mail
