#pragma once
// vesk-print's command line: the command, its JSON lines and its exit status.

#include <string>
#include <vector>

#include "veskmail/base/line_sink.h"
#include "veskmail/cmd/vesk-print/commands.h"

namespace vesk::print {

// Runs one command; readInput gives standard input when print needs it.
int runProgram(const std::vector<std::string> &args, std::string (*readInput)(), base::LineSink &out,
               const pollTiming &timing = {});

}  // namespace vesk::print
