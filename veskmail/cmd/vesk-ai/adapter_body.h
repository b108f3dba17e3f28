#pragma once
// What the Claude and chat adapters read alike from the AI request body.

#include <string>

#include "veskmail/base/json.h"

namespace vesk::ai {

// The system instruction's text, followed by the JSON instruction when the
// generation settings hold a response schema.
std::string systemText(const base::Json &body);
// The generation setting of that name, or null.
const base::Json *generationSetting(const base::Json &body, const char *name);
// The body's contents, or an empty list.
const base::Json &bodyContents(const base::Json &body);
// The string member of that name, or empty.
std::string stringMember(const base::Json &object, const char *name);

}  // namespace vesk::ai
