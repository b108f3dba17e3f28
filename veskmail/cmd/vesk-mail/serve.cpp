#include "veskmail/cmd/vesk-mail/serve.h"

#include <execinfo.h>
#include <malloc.h>
#include <thread>
#include <unistd.h>

#include "veskmail/cmd/vesk-mail/line_reader.h"
#include "veskmail/imap/pool.h"

namespace vesk::mail {

namespace {

void reportFault(const std::string &what) {
    std::string head = "vesk-mail: " + what + "\n";
    (void)!::write(STDERR_FILENO, head.data(), head.size());
    void *frames[64];
    int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, STDERR_FILENO);
}

bool fault(Req &req, const std::string &what) {
    reportFault(what);
    base::Json failure = base::Json::object();
    failure["error"] = "The mail engine hit a problem: " + what;
    failure["ok"] = false;
    req.emit(failure);
    return false;
}

}  // namespace

std::optional<ServeRequest> decodeServeRequest(std::string_view line) {
    auto json = base::parseJson(line);
    if (!json || !json->is_object())
        return std::nullopt;
    ServeRequest request;
    auto read = base::firstError({
        base::readMember(*json, "id", request.id),
        base::readMember(*json, "args", request.args),
        base::readMember(*json, "input", request.input),
        base::readMember(*json, "cancel", request.cancel),
    });
    if (!read)
        return std::nullopt;
    return request;
}

bool runRequest(Req &req, const std::vector<std::string> &args, const CommandTable &table) {
    try {
        run(req, args, table);
        return true;
    } catch (const ReqFailed &) {
        return false;
    } catch (const std::exception &e) {
        return fault(req, e.what());
    } catch (...) {
        return fault(req, "unknown fault");
    }
}

Server::Server(std::shared_ptr<base::LineSink> out, std::shared_ptr<const store::Store> store,
               const CommandTable &table)
    : out_(std::move(out)), store_(std::move(store)), table_(table) {}

void Server::serve(int fd) {
    // Memory: C++ has no soft heap budget to set, and a hard limit
    // (RLIMIT_AS) would turn "over budget" into failed allocations. Memory is
    // given back as soon as a request lets go of it, so the peaks are bounded
    // by design instead: request lines are capped at 64 MiB, message files at
    // 16 MiB, and the store's files are read one at a time. Many request
    // threads would otherwise get as many malloc arenas, each keeping freed
    // pages, hence the cap on arenas.
    ::mallopt(M_ARENA_MAX, 2);
    // Requests of one account share one signed-in connection between them.
    imap::pool().setPooling(true);
    imap::pool().startJanitor();
    LineReader reader(fd);
    while (auto line = reader.next())
        handleLine(*line);
    out_->close();
    imap::pool().stopJanitor();
    imap::pool().closePools();
}

void Server::handleLine(std::string_view line) {
    auto request = decodeServeRequest(line);
    if (!request)
        return;
    if (request->cancel != 0) {
        // Canceled outside the cancel lock: the context's hooks may take locks of their own.
        std::optional<base::Context> running;
        {
            std::lock_guard lock(cancelLock_);
            if (auto it = cancels_.find(request->cancel); it != cancels_.end())
                running = it->second;
        }
        if (running)
            running->cancel();
        return;
    }
    start(std::move(*request));
}

void Server::start(ServeRequest request) {
    base::Context ctx = base::Context().withCancel();
    {
        std::lock_guard lock(cancelLock_);
        cancels_.insert_or_assign(request.id, ctx);
    }
    running_.fetch_add(1);
    const std::int64_t id = request.id;
    auto finish = [this, id, ctx](bool ok) {
        ctx.cancel();
        {
            std::lock_guard lock(cancelLock_);
            cancels_.erase(id);
        }
        out_->writeLine(doneLine(id, ok));
        running_.fetch_sub(1);
    };
    try {
        std::thread([self = shared_from_this(), ctx, finish, request = std::move(request)]() mutable {
            std::string input = std::move(request.input);
            Req req(ctx, request.id, [&input] { return std::move(input); }, true, *self->out_, *self->store_);
            finish(runRequest(req, request.args, self->table_));
        }).detach();
    } catch (const std::system_error &e) {
        // No thread to be had: this request fails, the engine goes on.
        Req req(ctx, id, nullptr, true, *out_, *store_);
        finish(fault(req, e.what()));
    }
}

}  // namespace vesk::mail
