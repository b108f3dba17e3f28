#pragma once
// The diagnostic copy of the service's last answer text that the game and
// event modes leave behind. Its folder is writable by everyone, so the file
// is written beside itself and renamed into place: a link planted under the
// name is replaced, never followed.

#include <string>
#include <string_view>

namespace vesk::ai {

inline constexpr const char *kReplyFilePath = "/tmp/vesk-ai-reply.txt";

// Best effort: a failure leaves no partial file and is not reported.
void writeReplyFile(std::string_view text, const std::string &path = kReplyFilePath);

}  // namespace vesk::ai
