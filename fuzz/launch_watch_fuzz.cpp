// The launch watcher's two inputs: the launcher list file and the stock
// application's journal lines, both read through the watcher's own stream
// readers. Properties: the table holds at most 64 launchers whose ids and
// names use only their allowed characters, and the start program is only
// ever started for a launcher of the table, never while the service runs.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>

#include "docwatch/launch_watch.h"
#include "docwatch/launchers.h"
#include "fuzz/support/fuzz_support.h"

namespace {

class Recorded : public docwatch::WatchActions {
public:
    explicit Recorded(std::uint8_t answers) : answers_(answers) {}
    bool serviceActive() override
    {
        active_ = (answers_ >> (asked_++ % 8)) & 1;
        return active_;
    }
    void startEnvironment(const std::string &name) override
    {
        VESK_FUZZ_CHECK(!active_, "started while the service runs");
        started.push_back(name);
    }
    void report(const std::string &) override {}

    std::vector<std::string> started;

private:
    std::uint8_t answers_;
    unsigned asked_ = 0;
    bool active_ = true;
};

// The bytes as an open stream, the way the watcher reads its file and pipe.
std::FILE *streamOf(const std::string &bytes)
{
    // fmemopen wants at least one byte.
    std::FILE *file = bytes.empty() ? std::fopen("/dev/null", "r")
                                    : fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
    VESK_FUZZ_CHECK(file, "cannot read the input as a stream");
    return file;
}

bool allOf(const std::string &text, bool (*allowed)(char))
{
    return std::all_of(text.begin(), text.end(), allowed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    Recorded actions(input.ConsumeIntegral<std::uint8_t>());
    const std::string list = input.ConsumeRandomLengthString(8192);
    const std::string journal = input.ConsumeRemainingBytesAsString();

    std::FILE *listFile = streamOf(list);
    std::vector<docwatch::LauncherEntry> table = docwatch::readLaunchers(listFile);
    std::fclose(listFile);
    VESK_FUZZ_CHECK(table.size() <= docwatch::maxLaunchers, "too many launchers");
    for (const auto &entry : table) {
        VESK_FUZZ_CHECK(!entry.id.empty() && entry.id.size() <= docwatch::maxWordLength &&
                            allOf(entry.id, [](char c) { return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }),
                        "a launcher id with other characters: " + entry.id);
        VESK_FUZZ_CHECK(!entry.name.empty() && entry.name.size() <= docwatch::maxWordLength &&
                            allOf(entry.name, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }),
                        "a launcher name with other characters: " + entry.name);
    }

    std::FILE *journalFile = streamOf(journal);
    docwatch::readJournal(journalFile, table, actions);
    std::fclose(journalFile);
    for (const auto &name : actions.started)
        VESK_FUZZ_CHECK(std::any_of(table.begin(), table.end(), [&](const auto &entry) { return entry.name == name; }),
                        "started something that is no launcher: " + name);
    return 0;
}
