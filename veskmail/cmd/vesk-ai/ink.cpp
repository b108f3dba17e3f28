/*
 * Has handwriting read by an online service. readInk turns the strokes into one JSON request,
 * posts it to each endpoint in turn and lets parseInk pull the suggested texts out of the answer.
 * A failed connection, another status than 200 or an unusable body moves on to the next endpoint,
 * and the last such failure is what the caller gets. The first well-formed answer ends the loop,
 * even when it holds no text.
 */
#include "veskmail/cmd/vesk-ai/ink.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-ai/exchange.h"
#include "veskmail/http/status_line.h"

namespace vesk::ai {
namespace {

using base::Json;

constexpr const char *kUnexpected = "The handwriting service sent something unexpected.";
constexpr const char *kQuery = "?ime=handwriting&app=mobilesearch&cs=1&oe=UTF-8";

// The caller passes in whether its time ran out, so a time-out counts as a network failure
// whatever kind the error has. Other errors keep their own message, under the same code.
Reply offline(const base::Error &error, bool deadlinePassed) {
    const bool network = deadlinePassed || error.is(base::ErrorKind::Network) || error.is(base::ErrorKind::Dns) ||
                         error.is(base::ErrorKind::Timeout) ||
                         error.message().find("no such host") != std::string::npos;
    return failure(codes::kOffline, network ? std::string("No internet connection.") : error.message());
}

// Whole numbers stay whole on the way through, as the tablet sent them.
Json number(double value) {
    constexpr double kWholeLimit = 9007199254740992.0;  // 2^53: every whole double below is exact
    if (value == static_cast<double>(static_cast<std::int64_t>(value)) && value > -kWholeLimit && value < kWholeLimit)
        return static_cast<std::int64_t>(value);
    return value;
}

Json numbers(const std::vector<double> &values) {
    Json list = Json::array();
    for (const double value : values)
        list.push_back(number(value));
    return list;
}

}  // namespace

// A configured address replaces both built-in ones and is used as it stands, without kQuery. An
// empty variable counts as not set.
std::vector<std::string> inkEndpoints() {
    if (const char *configured = std::getenv("VESK_INK_URL"); configured && *configured)
        return {configured};
    return {std::string("https://inputtools.google.com/request") + kQuery,
            std::string("https://www.google.com/inputtools/request") + kQuery};
}

Json inkRequest(const Request &request) {
    Json ink = Json::array();
    // A stroke is three lists, sent in the same order: {1, 2}, {3, 4}, {0, 10} becomes
    // [[1,2],[3,4],[0,10]].
    for (const auto &stroke : request.ink)
        ink.push_back(Json::array({numbers(stroke[0]), numbers(stroke[1]), numbers(stroke[2])}));
    return Json{{"options", "enable_pre_space"},
                {"requests", Json::array({Json{{"writing_guide", Json{{"writing_area_width", request.w},
                                                                      {"writing_area_height", request.h}}},
                                               {"ink", std::move(ink)},
                                               {"language", request.lang.empty() ? std::string("en") : request.lang}}})}};
}

// Reads the first result's second element: ["SUCCESS",[["x",["hi"," hi ","","ho"]]]] gives "hi"
// and "ho".
base::Result<std::vector<std::string>> parseInk(std::string_view body) {
    const auto parsed = base::parseJson(body);
    if (!parsed || !parsed->is_array() || parsed->size() < 2)
        return base::Error::user(kUnexpected);
    const auto &status = (*parsed)[0];
    const std::string statusText = status.is_string() ? status.get<std::string>() : std::string();
    if (statusText != "SUCCESS")
        return base::Error::user("The handwriting service said: " + statusText);
    const auto &results = (*parsed)[1];
    // The emptiness and size checks must come before the indexing below, because operator[] on a
    // const Json does not check its range.
    if (!results.is_array() || results.empty() || !std::all_of(results.begin(), results.end(), [](const Json &entry) {
            return entry.is_array();
        }) || results[0].size() < 2)
        return base::Error::user(kUnexpected);
    std::vector<std::string> candidates;
    const auto &list = results[0][1];
    // No list means no candidates, not an error; readInk then answers "Couldn't read that."
    if (!list.is_array())
        return candidates;
    for (const auto &item : list) {
        // get_ref refers to the string inside `parsed`; a copy would be gone while the trimmed
        // view still pointed at it.
        const auto text = item.is_string() ? base::trimSpace(item.get_ref<const std::string &>()) : std::string_view();
        // Searching the list, not sorting it, keeps the service's order, with the first of equal
        // texts.
        if (!text.empty() && std::find(candidates.begin(), candidates.end(), text) == candidates.end())
            candidates.emplace_back(text);
    }
    return candidates;
}

Reply readInk(const Request &request) { return readInk(request, inkEndpoints()); }

Reply readInk(const Request &request, const std::vector<std::string> &endpoints, std::chrono::milliseconds limit) {
    if (request.ink.empty())
        return failure(codes::kUnreadable, "Nothing written.");
    const auto encoded = base::encodeLine(inkRequest(request));
    if (!encoded)
        return failure(codes::kOther, encoded.error().message());
    // This is the reply when the endpoint list is empty.
    Reply last = failure(codes::kOffline, "No internet connection.");
    for (const auto &endpoint : endpoints) {
        // Made anew for each endpoint, so the limit is per try: two endpoints at 5 seconds may
        // take about 10.
        const auto context = base::Context().withTimeout(limit);
        const auto response = readUpTo(
            clientFor(limit), context,
            http::Request{"POST",
                          endpoint,
                          {{"Content-Type", "application/json"}, {"User-Agent", "Mozilla/5.0 (Linux) Vellora"}},
                          *encoded},
            kErrorBodyLimit);
        if (!response) {
            last = offline(response.error(), context.done());
            continue;
        }
        if (response->status != 200) {
            last = failure(codes::kOther, "The handwriting service answered " + http::statusLine(response->status));
            continue;
        }
        auto candidates = parseInk(response->body);
        if (!candidates) {
            last = failure(codes::kOther, candidates.error().message());
            continue;
        }
        // The service did answer, so the next endpoint is not asked.
        if (candidates->empty())
            return failure(codes::kUnreadable, "Couldn't read that.");
        Reply reply = success();
        reply.candidates = std::move(*candidates);
        return reply;
    }
    return last;
}

}  // namespace vesk::ai
