#pragma once
// newsleaf's command line: single- or double-dash flags, "-name value" or
// "-name=value", a boolean flag alone or with "=true"/"=false"; parsing stops
// at the first argument that is not a flag, or after "--".
#include <string>
#include <variant>
#include <vector>

namespace newsleaf {

struct Flags {
    std::string tz;
    int stories = 50;
    std::string screen;
    int perpage = 0;
    std::string xovi = "/home/root/xovi/start";
    bool flipRotation = false;
    std::string library = "/home/root/.local/share/remarkable/xochitl";
    std::string data;
    std::string vellora;
};

// The program ends before it starts: help asked for (status 0) or a bad
// command line (status 2), with text for standard error.
struct FlagsExit {
    int status = 0;
    std::string text;
};

// args[0] is the program's name, as the usage text shows it.
std::variant<Flags, FlagsExit> parseFlags(const std::vector<std::string> &args);

std::string usage(const std::string &program);

}  // namespace newsleaf
