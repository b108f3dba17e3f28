#include "docwatch/launchers.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace docwatch {
namespace {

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
    std::string line;
    bool overlong = false;
    auto take = [&] {
        if (!overlong)
            if (auto entry = parseLauncherLine(line))
                table.push_back(std::move(*entry));
        line.clear();
        overlong = false;
    };
    // Whole lines: a line cut into pieces would hand the tail of a long
    // comment, or the second half of a name, to the parser as a line.
    int c;
    while (table.size() < maxLaunchers && (c = std::getc(file)) != EOF) {
        if (c == '\n')
            take();
        else if (line.size() < maxLineLength)
            line += static_cast<char>(c);
        else
            overlong = true;
    }
    if (table.size() < maxLaunchers && (!line.empty() || overlong))
        take();
    return table;
}

std::FILE *openLaunchers(const std::string &path)
{
    // Opened without blocking, so a FIFO is seen for what it is first.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE *file = ::fdopen(fd, "r");
    if (!file)
        ::close(fd);
    return file;
}

std::string launchersPath(const std::string &base)
{
    return base + "/data/launchers";
}

}  // namespace docwatch
