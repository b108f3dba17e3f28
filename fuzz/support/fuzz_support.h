#pragma once
// What the fuzz targets share: a private scratch folder for parsers that
// read files, a check that reports a broken property as a crash libFuzzer
// keeps, and a way to keep the parsers' own log lines out of the fuzzer's
// output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::fuzz {

// A folder of this process's own under TMPDIR (else /tmp), removed when the
// process ends normally. Created on first use.
const std::string &scratchFolder();

// Writes content to path (truncating); aborts when that fails, since the
// target could then not test what it means to.
void writeFile(const std::string &path, std::string_view content);

// Reports a broken property with its description and aborts, so libFuzzer
// saves the input as a crash.
[[noreturn]] void fail(const char *file, int line, const std::string &what);

// Log lines that the code under test writes to stderr through stdio (every
// device probe, every Qt warning) go nowhere from now on; libFuzzer's own
// output and the sanitizers' reports still reach standard error.
void silenceStdioLogs();

std::string_view asText(const std::uint8_t *data, std::size_t size);

}  // namespace vesk::fuzz

#define VESK_FUZZ_CHECK(condition, what)                            \
    do {                                                            \
        if (!(condition))                                           \
            ::vesk::fuzz::fail(__FILE__, __LINE__, (what));         \
    } while (false)
