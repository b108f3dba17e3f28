/*
 * Gathers streamed pieces into one text and splits it afresh to decide whether a partial reply is
 * due.
 */
#include "veskmail/cmd/vesk-ai/partial_lines.h"

#include "veskmail/cmd/vesk-ai/answer_form.h"

namespace vesk::ai {

PartialLines::PartialLines(ReplyOut out, SteadyNow now) : out_(std::move(out)), now_(std::move(now)) {}

void PartialLines::operator()(std::string_view piece) {
    text_.append(piece);
    const auto now = now_();
    // A piece held back here stays in text_ for a later line.
    if (last_ && now - *last_ < kInterval)
        return;
    auto split = splitQA(text_);
    if (!split.settled || split.answer == lastAnswer_)
        return;
    // Set only when a line is written.
    last_ = now;
    lastAnswer_ = split.answer;
    Reply line = success();
    line.partial = true;
    line.question = std::move(split.question);
    line.answer = std::move(split.answer);
    out_(line);
}

}  // namespace vesk::ai
