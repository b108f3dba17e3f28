#pragma once
// vesk-share from command line to serving: returns the exit status.

#include "veskmail/base/line_sink.h"

#include <string>
#include <vector>

namespace vesk::share {

int runProgram(const std::vector<std::string> &args, base::LineSink &events);

}  // namespace vesk::share
