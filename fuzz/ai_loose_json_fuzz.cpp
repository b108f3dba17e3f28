// The AI helper's lenient reading of answers: looseJSON, the plain guesses
// and the handwriting answer. Properties: what looseJSON finds is an object
// that encodes, and is found again when words are put around it; guesses are
// at most three short pieces without JSON marks; candidates are trimmed,
// non-empty and unique; every reply built from them encodes as a line.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "veskmail/base/json.h"
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/games.h"
#include "veskmail/cmd/vesk-ai/ink.h"
#include "veskmail/cmd/vesk-ai/loose_json.h"
#include "veskmail/cmd/vesk-ai/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto text = vesk::fuzz::asText(data, size);

    if (const auto read = vesk::ai::looseJSON(text)) {
        VESK_FUZZ_CHECK(read->is_object(), "looseJSON gave something other than an object");
        const auto line = vesk::base::encodeLine(*read);
        VESK_FUZZ_CHECK(line.ok(), "a found object that does not encode");
        const auto again = vesk::ai::looseJSON("Here it is: " + *line + " (done)");
        VESK_FUZZ_CHECK(again && *again == vesk::base::Json::parse(*line), "a wrapped object is not found again");
        vesk::ai::Reply reply = vesk::ai::success();
        reply.event = *read;
        VESK_FUZZ_CHECK(vesk::base::encodeLine(vesk::ai::encodeReply(reply)).ok(), "an event that does not encode");
    }

    const auto guesses = vesk::ai::plainGuesses(text);
    VESK_FUZZ_CHECK(guesses.size() <= 3, "more than three guesses");
    for (const auto &guess : guesses) {
        VESK_FUZZ_CHECK(!guess.empty(), "an empty guess");
        VESK_FUZZ_CHECK(guess.find_first_of("{}[]:\n,;") == std::string::npos, "a guess with a mark");
        VESK_FUZZ_CHECK(vesk::base::fields(guess).size() < 4, "a guess of four words");
    }

    if (const auto candidates = vesk::ai::parseInk(text)) {
        for (auto it = candidates->begin(); it != candidates->end(); ++it) {
            VESK_FUZZ_CHECK(!it->empty() && vesk::base::trimSpace(*it) == *it, "an untrimmed candidate");
            VESK_FUZZ_CHECK(std::find(candidates->begin(), it, *it) == it, "a repeated candidate");
        }
        vesk::ai::Reply reply = vesk::ai::success();
        reply.candidates = *candidates;
        VESK_FUZZ_CHECK(vesk::base::encodeLine(vesk::ai::encodeReply(reply)).ok(), "candidates that do not encode");
    }
    return 0;
}
