#pragma once
// The ink mode: pen strokes read by a public handwriting-recognition web
// service, without any AI service or key.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-ai/records.h"

namespace vesk::ai {

inline constexpr std::chrono::milliseconds kInkLimit{8000};

// VESK_INK_URL alone when set and not empty, else the two built-in ones.
std::vector<std::string> inkEndpoints();

Reply readInk(const Request &request);
// The endpoints tried in turn, each within limit.
Reply readInk(const Request &request, const std::vector<std::string> &endpoints,
              std::chrono::milliseconds limit = kInkLimit);

base::Json inkRequest(const Request &request);
// The candidates of an answer, or the sentence for a malformed one.
base::Result<std::vector<std::string>> parseInk(std::string_view body);

}  // namespace vesk::ai
