#pragma once
// vesk-update's commands: one per run, answered by one JSON line.

#include <string>
#include <vector>

#include "veskmail/base/line_sink.h"

namespace vesk::update {

inline constexpr const char *kUsage = "usage: vesk-update check | download | install | rollback | status\n";

// Runs the command of the arguments (after the program name) and writes its
// line to out; returns the exit status: 0 done, 1 failed, 2 no such command
// (then only the usage is written, to usageOut).
int runCommand(const std::vector<std::string> &args, base::LineSink &out, int usageFd);

}  // namespace vesk::update
