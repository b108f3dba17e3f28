#pragma once
// The check mode: one tiny request that tests the key, service and model.

#include <chrono>

#include "veskmail/cmd/vesk-ai/records.h"

namespace vesk::ai {

inline constexpr std::chrono::seconds kCheckLimit{30};

Reply check(const Request &request);

}  // namespace vesk::ai
