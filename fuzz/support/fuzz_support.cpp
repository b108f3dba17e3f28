#include "fuzz/support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace vesk::fuzz {

namespace {

std::string &folder()
{
    static std::string path;
    return path;
}

void removeScratch()
{
    std::error_code ignored;
    if (!folder().empty())
        std::filesystem::remove_all(folder(), ignored);
}

}  // namespace

const std::string &scratchFolder()
{
    if (folder().empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            fail(__FILE__, __LINE__, "cannot create a scratch folder under " + pattern);
        folder() = pattern;
        std::atexit(removeScratch);
    }
    return folder();
}

void writeFile(const std::string &path, std::string_view content)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(content.data(), 1, content.size(), file) == content.size();
    if (!file || std::fclose(file) != 0 || !written)
        fail(__FILE__, __LINE__, "cannot write " + path);
}

void fail(const char *file, int line, const std::string &what)
{
    // Straight to the descriptor: stdio's stderr may have been silenced.
    const std::string message = std::string(file) + ":" + std::to_string(line) + ": property broken: " + what + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    std::abort();
}

void silenceStdioLogs()
{
    // libFuzzer took its own copy of the stderr stream at start-up and the
    // sanitizers write to the descriptor, so only the code under test goes
    // quiet.
    if (std::FILE *nowhere = std::fopen("/dev/null", "w"))
        stderr = nowhere;
}

std::string_view asText(const std::uint8_t *data, std::size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

}  // namespace vesk::fuzz
