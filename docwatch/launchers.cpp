#include "docwatch/launchers.h"

#include <algorithm>

namespace docwatch {
namespace {

// The list is read in pieces of at most this many characters; a longer line
// becomes several pieces, each taken as a line of its own.
constexpr int maxLinePiece = 255;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next white-space-separated word of rest, which is advanced past it.
std::string_view nextWord(std::string_view &rest)
{
    std::size_t start = 0;
    while (start < rest.size() && isSpace(rest[start]))
        ++start;
    std::size_t end = start;
    while (end < rest.size() && !isSpace(rest[end]))
        ++end;
    std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
}

bool isIdChar(char c)
{
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::optional<LauncherEntry> parseLauncherLine(std::string_view line)
{
    std::string_view id = nextWord(line);
    std::string_view name = nextWord(line);
    if (id.empty() || name.empty())
        return std::nullopt;
    // A longer word is refused whole: cutting it would leave its tail to be
    // read as the next word, turning half an id into a launcher name.
    if (id.size() > maxWordLength || name.size() > maxWordLength)
        return std::nullopt;
    if (!std::all_of(id.begin(), id.end(), isIdChar) || !std::all_of(name.begin(), name.end(), isNameChar))
        return std::nullopt;
    return LauncherEntry{std::string(id), std::string(name), false};
}

std::vector<LauncherEntry> readLaunchers(std::FILE *file)
{
    std::vector<LauncherEntry> table;
    char piece[maxLinePiece + 1];
    while (table.size() < maxLaunchers && std::fgets(piece, sizeof piece, file)) {
        if (auto entry = parseLauncherLine(piece))
            table.push_back(std::move(*entry));
    }
    return table;
}

std::string launchersPath(const std::string &base)
{
    return base + "/data/launchers";
}

}  // namespace docwatch
