#pragma once
// The launcher documents: stock library documents whose opening and closing
// in the stock application starts the environment.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docwatch {

struct LauncherEntry {
    std::string id;    // stock document id: "-", digits and "a" to "f"
    std::string name;  // passed to the start program: ASCII letters only
    bool open = false;
};

inline constexpr std::size_t maxLaunchers = 64;
inline constexpr std::size_t maxWordLength = 63;
// A longer line of the list is no launcher: it is skipped whole.
inline constexpr std::size_t maxLineLength = 255;

// One line of the launcher list ("<id> <name> [ignored...]"), or nothing when
// the line is not a valid launcher.
std::optional<LauncherEntry> parseLauncherLine(std::string_view line);

// Reads the launcher list from an open file, in file order, at most
// maxLaunchers entries; invalid lines and lines longer than maxLineLength
// are skipped.
std::vector<LauncherEntry> readLaunchers(std::FILE *file);

// Opens the launcher list for reading when it is a regular file; anything
// else (missing, a FIFO that would block, a device that never ends) gives
// nullptr and counts as no list.
std::FILE *openLaunchers(const std::string &path);

// The launcher list of an installation folder.
std::string launchersPath(const std::string &base);

}  // namespace docwatch
