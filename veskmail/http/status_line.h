#pragma once

#include <string>

namespace vesk::http {

// "404 Not Found": the code and the standard reason phrase.
std::string statusLine(long status);

}  // namespace vesk::http
