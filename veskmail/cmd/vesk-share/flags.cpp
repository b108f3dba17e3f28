/*
 * Turns the command line into Options, starting from the defaults and stopping at the first error.
 * A flag given twice keeps its last value, and ranges are checked only after all flags are read.
 */
#include "veskmail/cmd/vesk-share/flags.h"

#include <charconv>

namespace vesk::share {

std::string usage() {
    return "Usage of vesk-share:\n"
           "  -backups string\n    \twhere Settings › Storage & backup keeps backups (default \"/home/root/vellora-backups\")\n"
           "  -h int\n    \tscreen height (default 1696)\n"
           "  -pin string\n    \tPIN viewers must enter\n"
           "  -port int\n    \tport to listen on (default 8090)\n"
           "  -shm string\n    \tthe screen's shared framebuffer (RGB565) (default \"/dev/shm/swtfb\")\n"
           "  -w int\n    \tscreen width (default 954)\n";
}

namespace {

// The whole text must be a number: "80x" fails because parsing stops before its end, and a leading
// plus sign or space fails too.
bool toInt(const std::string &s, int &out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

base::Result<Options> parseFlags(const std::vector<std::string> &args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') return base::Error::user("unexpected argument " + arg);
        // Both -port and --port become "port".
        arg.erase(0, arg[1] == '-' ? 2 : 1);
        std::string value;
        bool hasValue = false;
        // Splits at the first equals sign, so -pin=a=b sets the PIN to "a=b".
        if (const size_t eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        int *number = arg == "port" ? &o.port : arg == "w" ? &o.geometry.width : arg == "h" ? &o.geometry.height : nullptr;
        std::string *text = arg == "pin" ? &o.pin : arg == "shm" ? &o.shm : arg == "backups" ? &o.backups : nullptr;
        if (!number && !text) return base::Error::user("flag provided but not defined: -" + arg);
        if (!hasValue) {
            if (i + 1 >= args.size()) return base::Error::user("flag needs an argument: -" + arg);
            // Takes the next argument as it is, even one that starts with a dash: in "-pin -w" the
            // PIN is "-w".
            value = args[++i];
        }
        if (text) {
            *text = value;
        } else if (!toInt(value, *number)) {
            return base::Error::user("invalid value \"" + value + "\" for flag -" + arg);
        }
    }
    if (o.geometry.width < 1 || o.geometry.height < 1 || o.geometry.width > 65535 || o.geometry.height > 65535)
        return base::Error::user("the screen size must be between 1 and 65535 pixels");
    // Port 0 is accepted; -1 parses as a number and is refused here.
    if (o.port < 0 || o.port > 65535) return base::Error::user("invalid value for flag -port");
    return o;
}

}  // namespace vesk::share
