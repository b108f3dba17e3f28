#pragma once
// The fixed instructions of the ask mode: the answer prompt (ending "Today
// is " for the date to follow) and the paragraph added when web search is on.

#include <chrono>
#include <string>

namespace vesk::ai {

extern const char *const kAnswerPrompt;
extern const char *const kWebParagraph;

// The tablet's date in local time, e.g. "Thursday 17 December 2026", with
// English names whatever the locale.
std::string tabletDate(std::chrono::system_clock::time_point now);

}  // namespace vesk::ai
