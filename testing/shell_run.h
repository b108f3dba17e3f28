#pragma once
// Starts the built vesk-shell the way the shell's end-to-end tests do:
// offscreen, in direct mode, with an interface file and extra environment.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace vesk::testing {

inline ProcessResult runShell(const std::string &interfaceFile, std::map<std::string, std::string> env = {},
                              std::vector<std::string> unsetEnv = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    ProcessOptions options;
    env.emplace("QT_QPA_PLATFORM", "offscreen");
    env.emplace("QT_QUICK_BACKEND", "software");
    options.env = std::move(env);
    options.unsetEnv = std::move(unsetEnv);
    options.unsetEnv.push_back("VESK_CLIENT");
    options.timeout = timeout;
    return runProcess({builtProgram("vesk-shell"), interfaceFile}, options);
}

}  // namespace vesk::testing
