#pragma once
// The one log of the process. Every line starts with the local date and time
// ("2026/12/19 14:05:09 "); lines go to standard error until the log file is
// open, and to the file from then on.
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace newsleaf::log {

void line(std::string_view text);

template <typename... Args>
void linef(fmt::format_string<Args...> format, Args &&...args)
{
    line(fmt::format(format, std::forward<Args>(args)...));
}

// Creates or empties path (mode 0644) and sends every later line there;
// false, with the log left on standard error, when it cannot be opened.
bool openFile(const std::string &path);
// Back to standard error; the file is closed.
void closeFile();

// The prefix of a line written at the given moment, in the local zone.
std::string prefixFor(long long unixSeconds);

}  // namespace newsleaf::log
