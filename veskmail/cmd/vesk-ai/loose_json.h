#pragma once
// The lenient reader of answers that should be one JSON object: services
// wrap it in code fences or put words around it.

#include <string_view>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"

namespace vesk::ai {

// The whole text when it is an object, else the first complete object that
// starts at a "{"; fails with "no JSON object".
base::Result<base::Json> looseJSON(std::string_view text);

}  // namespace vesk::ai
