/*
 * Stamps a text with the local time and writes it as one line to the log file, or to standard
 * error while fileFd is negative. The mutex guards fileFd and stays held during the write, so
 * openFile and closeFile cannot close the descriptor under a line being written.
 */
#include "newsleaf/base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include "veskmail/base/fd_io.h"

namespace newsleaf::log {
namespace {

std::mutex mutex;
int fileFd = -1;

}  // namespace

std::string prefixFor(long long unixSeconds)
{
    const std::time_t when = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&when, &local);
    // The text for a four-digit year takes 20 characters and a terminator, so 32 bytes hold it.
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
    return text;
}

void line(std::string_view text)
{
    std::string whole = prefixFor(static_cast<long long>(std::time(nullptr)));
    whole.append(text);
    // A text that already ends its line gets no second newline; an empty one still gives a line
    // with the prefix alone.
    if (whole.back() != '\n')
        whole.push_back('\n');
    // One write per line, so lines of several threads never mix.
    std::lock_guard lock(mutex);
    vesk::base::writeAll(fileFd >= 0 ? fileFd : STDERR_FILENO, whole);
}

bool openFile(const std::string &path)
{
    // Opening comes before the old file is closed, so a failure leaves the log going where it
    // went.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::lock_guard lock(mutex);
    if (fileFd >= 0)
        ::close(fileFd);
    fileFd = fd;
    return true;
}

void closeFile()
{
    std::lock_guard lock(mutex);
    if (fileFd >= 0)
        ::close(fileFd);
    fileFd = -1;
}

}  // namespace newsleaf::log
