#pragma once
// One request of the mail engine, whatever the mode: commands answer through
// emit() and give up through fail(). Served requests write data lines with
// their id and unwind on failure; a command-line request writes bare lines
// and ends the process on failure.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "veskmail/base/context.h"
#include "veskmail/base/json.h"
#include "veskmail/base/line_sink.h"
#include "veskmail/base/result.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

// What a served request's task unwinds with after its failure reply. Not a
// std::exception, so no catch of those in helper code can swallow it.
struct ReqFailed {};

class Req {
public:
    using InputSource = std::function<std::string()>;

    Req(base::Context ctx, std::int64_t id, InputSource input, bool served, base::LineSink &out,
        const store::Store &store)
        : ctx_(std::move(ctx)), id_(id), inputSource_(std::move(input)), served_(served), out_(out), store_(store) {}

    const base::Context &ctx() const { return ctx_; }
    std::int64_t id() const { return id_; }
    bool served() const { return served_; }
    const store::Store &store() const { return store_; }
    // The request's input text; on the command line standard input, read
    // the first time a command asks for it.
    const std::string &input();

    // Writes one reply object (its own members in key order).
    void emit(const base::Json &reply);
    // Emits {"ok": false, "error": <sentence>} and ends the request.
    [[noreturn]] void fail(const base::Error &error);
    // Ends the request after a failure object the command wrote itself.
    [[noreturn]] void exit();

    // The account of that id, or fail with "no account %q".
    store::Account account(const std::string &id);

private:
    base::Context ctx_;
    std::int64_t id_;
    InputSource inputSource_;
    std::optional<std::string> input_;
    bool served_;
    base::LineSink &out_;
    const store::Store &store_;
};

// The encoded data line or bare line of a reply, as emit() writes it.
std::string replyLine(const base::Json &reply, std::optional<std::int64_t> servedId);
std::string doneLine(std::int64_t id, bool ok);

}  // namespace vesk::mail
