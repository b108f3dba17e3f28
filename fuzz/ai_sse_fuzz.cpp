// The AI helper's streamed answers: a byte stream read as server-sent events
// in pieces of a size the input chooses, each payload decoded as a Gemini
// event, the whole also read as a one-shot answer and as an error body.
// Properties: the payloads do not depend on how the stream was cut; a
// payload holds no line break and no surrounding white space; every reply
// built from the input encodes as a line.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/base/json.h"
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/answer_form.h"
#include "veskmail/cmd/vesk-ai/gemini.h"
#include "veskmail/cmd/vesk-ai/gemini_answer.h"
#include "veskmail/cmd/vesk-ai/service_errors.h"
#include "veskmail/cmd/vesk-ai/sse.h"

namespace {

constexpr std::size_t kMaxLine = 4096;  // small, so the too-long end is reached

struct Read {
    std::vector<std::string> payloads;
    bool failed = false;
};

Read readInPieces(std::string_view stream, std::size_t pieceSize) {
    Read read;
    vesk::ai::SseReader reader(
        [&](std::string_view payload) {
            read.payloads.emplace_back(payload);
            // A handler that stops at a payload of its choosing.
            return payload != "stop";
        },
        kMaxLine);
    for (std::size_t at = 0; at < stream.size(); at += pieceSize) {
        if (!reader.feed(stream.substr(at, pieceSize)))
            break;
    }
    read.failed = !reader.finish();
    return read;
}

void checkEncodes(const vesk::ai::Reply &reply) {
    VESK_FUZZ_CHECK(vesk::base::encodeLine(vesk::ai::encodeReply(reply)).ok(), "a reply that does not encode");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t pieceSize = 1 + data[0] % 64;
    const auto stream = vesk::fuzz::asText(data + 1, size - 1);

    const auto pieces = readInPieces(stream, pieceSize);
    const auto whole = readInPieces(stream, stream.size() + 1);
    VESK_FUZZ_CHECK(pieces.payloads == whole.payloads && pieces.failed == whole.failed,
                    "the payloads depend on how the stream was cut");
    std::string text;
    for (const auto &payload : pieces.payloads) {
        VESK_FUZZ_CHECK(payload.find('\n') == std::string::npos, "a payload with a line feed");
        VESK_FUZZ_CHECK(vesk::base::trimSpace(payload) == payload, "a payload with white space around it");
        if (const auto event = vesk::ai::decodeGeminiAnswer(payload)) {
            for (const auto &candidate : event->candidates)
                for (const auto &part : candidate.parts)
                    text += part.text;
        }
    }
    const auto split = vesk::ai::splitQA(text);
    vesk::ai::Reply answer = vesk::ai::success();
    answer.question = split.question;
    answer.answer = vesk::ai::tidy(split.answer);
    checkEncodes(answer);

    checkEncodes(vesk::ai::firstText(stream).reply);
    checkEncodes(vesk::ai::chatError("", 400, stream));
    checkEncodes(vesk::ai::chatError(stream, 404, stream));
    (void)vesk::ai::decodeApiError(stream);
    return 0;
}
