/*
 * Picks the adapter for a request from its base address, once for a single reply and once for a
 * streamed one. Both functions test in the same order: a blank base first, then isClaude, and
 * whatever is left goes to the chat adapter.
 */
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/call.h"
#include "veskmail/cmd/vesk-ai/chat.h"
#include "veskmail/cmd/vesk-ai/claude.h"
#include "veskmail/cmd/vesk-ai/gemini.h"

namespace vesk::ai {

CallResult callAny(const base::Json &body, std::chrono::milliseconds limit, const Request &request) {
    // Trimming first makes a base of only spaces count as blank, so isClaude never gets to judge
    // it.
    if (base::trimSpace(request.base).empty())
        return call(body, limit, request);
    if (isClaude(request.base))
        return callClaude(body, limit, nullptr, request);
    return callChat(body, limit, nullptr, request);
}

CallResult streamAny(const base::Json &body, std::chrono::milliseconds limit, const Request &request,
                     const TextCallback &onText) {
    // Adapters stream exactly when they are given a callback.
    const TextCallback streaming = onText ? onText : TextCallback([](std::string_view) {});
    if (base::trimSpace(request.base).empty())
        return streamGemini(body, limit, request, streaming);
    if (isClaude(request.base))
        return callClaude(body, limit, streaming, request);
    return callChat(body, limit, streaming, request);
}

}  // namespace vesk::ai
