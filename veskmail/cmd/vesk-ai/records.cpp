/*
 * Turns JSON into requests and remembered turns, and turns a reply back into one JSON object.
 * Decoding checks the outer type first and then reads members by name, with decodeStroke and
 * decodeTurn handling the elements of lists. A value of the wrong type comes back as a
 * base::Error, and the half-filled record is not returned.
 */
#include "veskmail/cmd/vesk-ai/records.h"

namespace vesk::ai {
namespace {

using base::Error;
using base::Json;
using base::readMember;

// Appends while it checks, so on an error the numbers before the bad one are already in out.
// decodeStroke then returns the error in place of the stroke, and they are dropped with it.
base::Result<void> readNumbers(const Json &list, std::vector<double> &out) {
    if (!list.is_array())
        return Error::other(std::string("a stroke holds lists of numbers, not ") + list.type_name());
    for (const auto &number : list) {
        if (!number.is_number())
            return Error::other(std::string("a stroke's values must be numbers, not ") + number.type_name());
        out.push_back(number.get<double>());
    }
    return {};
}

base::Result<Stroke> decodeStroke(const Json &value) {
    if (!value.is_array())
        return Error::other(std::string("a stroke must be a list, not ") + value.type_name());
    Stroke stroke;
    // Lists past the third are not part of a stroke.
    for (std::size_t i = 0; i < stroke.size() && i < value.size(); ++i) {
        // A null list keeps its place and stays empty: [[1,2],null,[5,6]] gives x values and times
        // with no y values, not times moved into the second slot.
        if (value[i].is_null())
            continue;
        if (auto read = readNumbers(value[i], stroke[i]); !read)
            return std::move(read).error();
    }
    return stroke;
}

base::Result<Turn> decodeTurn(const Json &value) {
    if (value.is_null())
        return Turn{};  // as an empty turn, the way a missing member is empty
    if (auto object = base::requireObject(value, "a turn"); !object)
        return std::move(object).error();
    Turn turn;
    return base::decoded(turn, {readMember(value, "q", turn.q), readMember(value, "a", turn.a)});
}

}  // namespace

// Leaves ok at its default of false, which is what marks the reply as a failure.
Reply failure(std::string code, std::string error) {
    Reply reply;
    reply.code = std::move(code);
    reply.error = std::move(error);
    return reply;
}

Reply success() {
    Reply reply;
    reply.ok = true;
    return reply;
}

base::Result<Request> decodeRequest(const Json &value) {
    if (auto object = base::requireObject(value, "the request"); !object)
        return std::move(object).error();
    Request request;
    return base::decoded(request, {
                                      readMember(value, "key", request.key),
                                      readMember(value, "model", request.model),
                                      readMember(value, "base", request.base),
                                      readMember(value, "reasoning", request.reasoning),
                                      readMember(value, "image", request.image),
                                      readMember(value, "text", request.text),
                                      readMember(value, "today", request.today),
                                      readMember(value, "game", request.game),
                                      readMember(value, "ink", request.ink, decodeStroke),
                                      readMember(value, "w", request.w),
                                      readMember(value, "h", request.h),
                                      readMember(value, "lang", request.lang),
                                  });
}

// The order of the assignments below is the order of the members in the written line, so moving
// one changes the output that the ReplyLine tests compare as text.
Json encodeReply(const Reply &reply) {
    Json line = Json::object();
    if (reply.event)
        line["event"] = base::sortedObject(*reply.event);
    if (reply.result)
        line["result"] = base::sortedObject(*reply.result);
    // Written even when false, so an empty reply still gives {"ok":false}.
    line["ok"] = reply.ok;
    if (reply.partial)
        line["partial"] = true;
    // The table points into reply, which outlives it, so no text is copied before it is known to
    // be needed.
    const std::pair<const char *, const std::string *> texts[] = {
        {"question", &reply.question}, {"answer", &reply.answer}, {"model", &reply.model},
        {"code", &reply.code},         {"error", &reply.error},
    };
    for (const auto &[key, text] : texts) {
        // Empty text counts as absent: a reader of the line can't tell an empty answer from no
        // answer.
        if (!text->empty())
            line[key] = *text;
    }
    if (!reply.candidates.empty())
        line["candidates"] = reply.candidates;
    return line;
}

base::Result<std::vector<Turn>> decodeTurns(const Json &value) { return base::decodeList(value, decodeTurn); }

}  // namespace vesk::ai
