#pragma once
// The game mode: one turn of one of five small games that ask the AI
// service for JSON after a fixed schema.

#include <string>
#include <string_view>
#include <vector>

#include "veskmail/cmd/vesk-ai/records.h"
#include "veskmail/cmd/vesk-ai/reply_file.h"

namespace vesk::ai {

// An answer that cannot be read is left in replyFile.
Reply game(Request request, const std::string &replyFile = kReplyFilePath);

// Guesses read from an answer that is not JSON: at most three short
// lines, lower-cased, without list marks.
std::vector<std::string> plainGuesses(std::string_view text);

}  // namespace vesk::ai
