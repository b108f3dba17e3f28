#pragma once
// The request's picture as the first part of a body.

#include <string>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"

namespace vesk::ai {

// The PNG at path as an inline part.
base::Result<base::Json> picturePart(const std::string &path);

}  // namespace vesk::ai
