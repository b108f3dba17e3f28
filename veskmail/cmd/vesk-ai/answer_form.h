#pragma once
// The answer form asked of the service ("Q: " and the question as it read
// it, a blank line, the answer) and the clean-up of the Markdown habits the
// answer prompt forbids.

#include <string>
#include <string_view>

namespace vesk::ai {

struct QA {
    std::string question;
    std::string answer;
    bool settled = false;  // false while the "Q:" line may still be growing
};

QA splitQA(std::string_view text);
std::string tidy(std::string_view text);

}  // namespace vesk::ai
