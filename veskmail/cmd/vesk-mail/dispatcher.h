#pragma once
// Maps a command word to the function that carries it out.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "veskmail/cmd/vesk-mail/req.h"

namespace vesk::mail {

struct Args {
    std::vector<std::string> words;  // word 0 is the command
    std::uint32_t uid = 0;           // for commands that take a message number

    // Word n, or the empty text when the list is shorter.
    const std::string &word(std::size_t n) const;
};

struct Command {
    std::function<void(Req &, const Args &)> run;
    // Word 3 is a message number, parsed before the command starts.
    bool takesUid = false;
    // Touches no server, so the program sets up no root certificates for it.
    bool local = false;
};

using CommandTable = std::map<std::string, Command, std::less<>>;

// Every command of the engine.
const CommandTable &commands();

extern const char *const kUsage;

enum class RunOutcome { Ran, UnknownCommand };

// Runs the command named by word 0. An unknown command fails a served
// request; on the command line it is reported back, for the usage line.
RunOutcome run(Req &req, const std::vector<std::string> &words, const CommandTable &table = commands());

}  // namespace vesk::mail
