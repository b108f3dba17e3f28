/*
 * Formats a line and appends it to the chosen file, reopening it on each call; a file that cannot
 * be opened drops the line silently.
 */
#include "call_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace epaper_standin {

void logCall(const char *format, ...)
{
    const char *path = std::getenv("VESK_EPAPER_LOG");
    if (!path || !*path)
        return;
    std::FILE *file = std::fopen(path, "a");
    if (!file)
        return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fputc('\n', file);
    std::fclose(file);
}

}  // namespace epaper_standin
