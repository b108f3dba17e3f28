#pragma once
// vesk-print's command line: the command, its JSON lines and its exit status.

#include <string>
#include <vector>

#include "veskmail/base/line_sink.h"
#include "veskmail/cmd/vesk-print/commands.h"
#include "veskmail/cmd/vesk-print/discovery.h"

namespace vesk::print {

// The waits of the commands; shortened only by tests.
struct runSettings {
    pollTiming print;
    browseSettings browse;
};

// Runs one command; readInput gives standard input when print needs it.
int runProgram(const std::vector<std::string> &args, std::string (*readInput)(), base::LineSink &out,
               const runSettings &settings = {});

}  // namespace vesk::print
