#pragma once
// One folder of an account as the server lists it. The record has no JSON
// names of its own, so its field names are its keys.

#include <string>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"

namespace vesk::imap {

struct Box {
    std::string name;   // exactly as the server listed it; used in every later command
    std::string label;  // for display
    int kind = 0;       // 0 the inbox, 1 an ordinary folder, 2 a system folder
    std::string special;  // "all", "drafts", "sent", "junk", "trash", "archive" or empty
};

void to_json(base::Json &j, const Box &box);
base::Result<Box> decodeBox(const base::Json &j);

}  // namespace vesk::imap
