#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/call.h"
#include "veskmail/cmd/vesk-ai/gemini.h"
#include "veskmail/cmd/vesk-ai/service_errors.h"

namespace vesk::ai {
namespace {

CallResult notYetSupported(const Request &request) {
    CallResult result;
    result.model = request.model;
    result.reply = failure(codes::kOther, serviceName(request.base) +
                                              " can't be used by this version of the AI helper yet. Leave the "
                                              "service address empty to use Gemini (the helper's settings, ⋯).");
    return result;
}

}  // namespace

CallResult callAny(const base::Json &body, std::chrono::milliseconds limit, const Request &request) {
    if (!base::trimSpace(request.base).empty())
        return notYetSupported(request);
    return call(body, limit, request);
}

CallResult streamAny(const base::Json &body, std::chrono::milliseconds limit, const Request &request,
                     const TextCallback &onText) {
    if (!base::trimSpace(request.base).empty())
        return notYetSupported(request);
    return streamGemini(body, limit, request, onText);
}

}  // namespace vesk::ai
