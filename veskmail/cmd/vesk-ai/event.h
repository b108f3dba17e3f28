#pragma once
// The event mode: a handwritten calendar entry read into a structured event.

#include <string>

#include "veskmail/cmd/vesk-ai/records.h"
#include "veskmail/cmd/vesk-ai/reply_file.h"

namespace vesk::ai {

// An answer that cannot be read is left in replyFile.
Reply readEvent(const Request &request, const std::string &replyFile = kReplyFilePath);

}  // namespace vesk::ai
