#pragma once
// What a failed service call tells the person: the sentences for network
// failures, the display name of a service, and the mapping of HTTP errors of
// OpenAI-style services (Gemini's streaming errors use it too).

#include <string>
#include <string_view>

#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-ai/records.h"

namespace vesk::ai {

// deadlinePassed: the call's own deadline is over, whatever the error says.
Reply netError(const base::Error &error, bool deadlinePassed = false);
// netError naming the service of base instead of Gemini.
Reply serviceNetError(std::string_view base, const base::Error &error, bool deadlinePassed = false);

std::string serviceName(std::string_view base);

Reply chatError(std::string_view base, long status, std::string_view body);

// Whether an error message says that the model does not exist.
bool unknownModel(std::string_view message);

}  // namespace vesk::ai
