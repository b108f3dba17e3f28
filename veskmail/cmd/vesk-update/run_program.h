#pragma once
// Runs a system program (cp, systemctl, systemd-run) looked up on PATH and
// waits for it, with its output and errors collected together.

#include <string>
#include <vector>

namespace vesk::update {

struct ProgramRun {
    bool succeeded = false;  // started and exited with status 0
    std::string output;      // standard output and error, as they came
};

ProgramRun runProgram(const std::vector<std::string> &argv);

}  // namespace vesk::update
