#pragma once
// The AI request body: the one internal request form, shaped like Gemini's
// generateContent request. Gemini gets it as it is; other services' adapters
// translate it. These build its pieces, and read text back out of parts.

#include <string>
#include <string_view>

#include "veskmail/base/json.h"

namespace vesk::ai {

base::Json textPart(std::string text);
// An inline picture: the bytes in standard base64.
base::Json inlinePart(const std::string &mimeType, std::string_view bytes);
base::Json content(const char *role, base::Json parts);
base::Json systemInstruction(std::string prompt);

// The "text" members of a list of parts, joined with nothing between; other
// parts are skipped, and anything but a list gives empty text.
std::string partsText(const base::Json &parts);

// An example value of a response schema: objects with every property, lists
// of two items, true, 0, or "..." for strings and everything else.
base::Json schemaExample(const base::Json &schema);
// The instruction that stands in for a response schema with services that
// take none.
std::string jsonInstruction(std::string_view schema);

}  // namespace vesk::ai
