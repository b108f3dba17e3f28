/*
 * Turns the argument list into a Flags value, or into an exit status with its text, driven by one
 * table. Each FlagSpec ties a name to its kind, its help and a setter that parses a value and
 * stores it in a Flags field. parseFlags looks each name up with find and calls the setter, and
 * usage prints the same table, so a flag added to specs() is both parsed and listed. The text and
 * count helpers read the defaults they show from a fresh Flags, so the struct stays their one
 * source.
 */
#include "newsleaf/cmd/newsleaf/flags.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "veskmail/base/quote.h"

namespace newsleaf {
namespace {

// Text and Number flags need a value, after "=" or as the next argument. A Boolean takes one only
// after "=" and means true when it stands alone.
enum class Kind { Text, Number, Boolean };

struct FlagSpec {
    const char *name;
    Kind kind;
    const char *help;
    // Writes the value; false when it does not read as the flag's kind.
    std::function<bool(Flags &, const std::string &)> set;
    // The default as the usage text shows it; empty: none shown.
    std::string shownDefault;
};

std::optional<int> number(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // left there would reject a good number.
    errno = 0;
    char *end = nullptr;
    // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is 10.
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // end must have reached the terminator, so "10x" and "abc" fail. 99999999999 fits a long long
    // and is caught by the int range instead.
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return int(value);
}

// Only these exact spellings count; "yes", "tRUE" and empty text give nothing.
std::optional<bool> boolean(const std::string &text)
{
    for (const char *yes : {"1", "t", "T", "TRUE", "true", "True"})
        if (text == yes)
            return true;
    for (const char *no : {"0", "f", "F", "FALSE", "false", "False"})
        if (text == no)
            return false;
    return std::nullopt;
}

// The setter remembers which field to write, not which Flags object; that comes in with each call.
// It accepts any text, so "-data=" sets an empty string and is no error.
FlagSpec text(const char *name, const char *help, std::string Flags::*member)
{
    const std::string fallback = Flags{}.*member;
    return {name, Kind::Text, help, [member](Flags &flags, const std::string &value) {
                flags.*member = value;
                return true;
            },
            fallback.empty() ? "" : vesk::base::quote(fallback)};
}

// A value that does not parse leaves the field as it was. A default of 0 is not shown in the usage
// text, so the help of perpage names its defaults itself.
FlagSpec count(const char *name, const char *help, int Flags::*member)
{
    const int fallback = Flags{}.*member;
    return {name, Kind::Number, help, [member](Flags &flags, const std::string &value) {
                const auto parsed = number(value);
                if (parsed)
                    flags.*member = *parsed;
                return parsed.has_value();
            },
            fallback == 0 ? "" : std::to_string(fallback)};
}

// In the order the usage text lists them.
const std::vector<FlagSpec> &specs()
{
    // Built once, on first use, and not changed afterwards, so the pointers that find returns stay
    // valid.
    static const std::vector<FlagSpec> all = {
        text("data", "directory for the offline cache and feeds.txt (default: next to the binary)", &Flags::data),
        {"flip-rotation", Kind::Boolean, "swap the two landscape directions if landscape shows upside down",
         [](Flags &flags, const std::string &value) {
             const auto parsed = boolean(value);
             if (parsed)
                 flags.flipRotation = *parsed;
             return parsed.has_value();
         },
         ""},
        text("library", "reMarkable document store that saved PDFs go into", &Flags::library),
        count("perpage", "stories per front-page screen (default: 5 on Paper Pro, 4 on Move)", &Flags::perpage),
        text("screen", "panel size WxH, e.g. 954x1696 for the Paper Pro Move (default: detected)", &Flags::screen),
        count("stories", "number of stories in the brief", &Flags::stories),
        text("tz", "time zone for the date line, e.g. America/Toronto (default: device zone)", &Flags::tz),
        text("vellora",
             "Vellora's data directory: shows UPDATES, which closes News Leaf and opens Vellora's updates page",
             &Flags::vellora),
        text("xovi", "XOVI start script, used to restart the interface after saving PDFs", &Flags::xovi),
    };
    return all;
}

const FlagSpec *find(const std::string &name)
{
    for (const auto &spec : specs())
        if (name == spec.name)
            return &spec;
    return nullptr;
}

}  // namespace

std::string usage(const std::string &program)
{
    std::string text = "Usage of " + program + ":\n";
    for (const auto &spec : specs()) {
        text += fmt::format("  -{}", spec.name);
        // A Boolean gets no type word, as it takes no separate argument.
        if (spec.kind == Kind::Text)
            text += " string";
        else if (spec.kind == Kind::Number)
            text += " int";
        text += fmt::format("\n    \t{}", spec.help);
        if (!spec.shownDefault.empty())
            text += fmt::format(" (default {})", spec.shownDefault);
        text += "\n";
    }
    return text;
}

std::variant<Flags, FlagsExit> parseFlags(const std::vector<std::string> &args)
{
    const std::string program = args.empty() ? "newsleaf" : args[0];
    const auto bad = [&](const std::string &why) { return FlagsExit{2, why + "\n" + usage(program)}; };
    Flags flags;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A plain word, an empty argument or a lone "-" ends the flags. What follows is ignored
        // without an error.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        std::size_t dashes = arg[1] == '-' ? 2 : 1;
        if (dashes == 2 && arg.size() == 2)
            break;
        std::string name = arg.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return bad("bad flag syntax: " + arg);
        std::optional<std::string> value;
        // Cut at the first "=", so "-tz=a=b" has the value "a=b". The value is copied out before
        // name is shortened.
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const FlagSpec *spec = find(name);
        if (!spec) {
            // Reached only for names the table lacks, so a flag called h or help in specs() would
            // take precedence.
            if (name == "h" || name == "help")
                return FlagsExit{0, usage(program)};
            return bad("flag provided but not defined: -" + name);
        }
        if (spec->kind == Kind::Boolean) {
            // A lone flag is set from "true", which parses, so on failure value is known to be
            // present for the message.
            if (!spec->set(flags, value.value_or("true")))
                return bad(fmt::format("invalid boolean value {} for -{}: parse error", vesk::base::quote(*value), name));
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size())
                return bad("flag needs an argument: -" + name);
            // Taken as it is, even with a leading dash: "-stories -5" stores -5. Moving i on keeps
            // it from being read as a flag.
            value = args[++i];
        }
        if (!spec->set(flags, *value))
            return bad(fmt::format("invalid value {} for flag -{}: parse error", vesk::base::quote(*value), name));
    }
    return flags;
}

}  // namespace newsleaf
