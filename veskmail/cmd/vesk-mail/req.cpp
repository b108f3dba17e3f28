/*
 * Encodes a command's answers as output lines and ends requests that fail. emit() passes each
 * reply through replyLine(), which wraps it with the request id when served. fail() emits an error
 * object and then calls exit(), which throws for a served request and ends the process otherwise.
 */
#include "veskmail/cmd/vesk-mail/req.h"

#include <unistd.h>

#include "veskmail/base/quote.h"
#include "veskmail/cmd/vesk-mail/friendly.h"

namespace vesk::mail {

std::string replyLine(const base::Json &reply, std::optional<std::int64_t> servedId) {
    auto encoded = base::encodeLine(base::sortedObject(reply));
    // A reply that can't be encoded is replaced by an error object, so the reader still gets one
    // line for it.
    if (!encoded) {
        base::Json failure = base::Json::object();
        failure["error"] = encoded.error().message();
        failure["ok"] = false;
        encoded = base::encodeLine(failure);
    }
    if (!servedId)
        return std::move(encoded).value();
    // Keys in order: "data" before "id".
    return "{\"data\":" + *encoded + ",\"id\":" + std::to_string(*servedId) + "}";
}

std::string doneLine(std::int64_t id, bool ok) {
    return "{\"done\":true,\"id\":" + std::to_string(id) + ",\"ok\":" + (ok ? "true" : "false") + "}";
}

const std::string &Req::input() {
    // The source's text is kept even when empty, so later calls don't read again; a request with
    // no source gets empty text.
    if (!input_)
        input_ = inputSource_ ? inputSource_() : std::string();
    return *input_;
}

void Req::emit(const base::Json &reply) {
    out_.writeLine(replyLine(reply, served_ ? std::optional<std::int64_t>(id_) : std::nullopt));
}

void Req::fail(const base::Error &error) {
    base::Json failure = base::Json::object();
    failure["error"] = friendly(error);
    failure["ok"] = false;
    emit(failure);
    exit();
}

void Req::exit() {
    if (served_)
        throw ReqFailed{};
    // Other threads may still run; static destructors must not.
    ::_exit(1);
}

store::Account Req::account(const std::string &id) {
    if (auto found = store_.account(id))
        return std::move(*found);
    fail(base::Error::user("no account " + base::quote(id)));
}

}  // namespace vesk::mail
