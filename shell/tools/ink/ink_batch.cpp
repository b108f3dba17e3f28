/*
 * Spreads the reading of many stroke groups over a few threads. The calling thread takes stride 0
 * and any stride whose worker could not be started, while started workers run theirs at the same
 * time. All of them share the model and the groups read-only, and the workers refer to locals of
 * readGroups, so they must be joined before it returns.
 */
#include "shell/tools/ink/ink_batch.h"

#include <algorithm>
#include <system_error>

#include "shell/tools/ink/ink_network.h"

namespace ink {

int readerCount(std::size_t groups, unsigned hardwareThreads)
{
    return int(std::min<std::size_t>({groups, 4, hardwareThreads}));
}

std::thread startThread(std::function<void()> work)
{
    return std::thread(std::move(work));
}

std::vector<std::vector<float>> readGroups(const InkModel &model, const std::vector<Strokes> &groups,
                                           unsigned hardwareThreads, const ThreadStarter &start)
{
    std::vector<std::vector<float>> results(groups.size(), std::vector<float>(std::size_t(model.classCount), 0.0f));
    // A hardware count of 0 would give a stride of 0 and a loop that never advances, hence at
    // least one reader.
    const int readers = std::max(1, readerCount(groups.size(), hardwareThreads));
    // Each reader writes only its own groups' lists, so no lock is needed.
    const auto readStride = [&](int first) {
        Reading reading;
        for (std::size_t g = std::size_t(first); g < groups.size(); g += std::size_t(readers)) {
            // Moving the list out is fine, as the next successful read assigns the whole Reading
            // anew.
            if (readStrokes(model, groups[g], reading))
                results[g] = std::move(reading.probabilities);
        }
    };

    std::vector<std::thread> workers;
    std::vector<int> leftToCaller{0};
    for (int j = 1; j < readers; ++j) {
        try {
            workers.push_back(start([&readStride, j] { readStride(j); }));
        } catch (const std::system_error &) {
            leftToCaller.push_back(j);
        }
    }
    for (int stride : leftToCaller)
        readStride(stride);
    for (std::thread &worker : workers) {
        if (worker.joinable())
            worker.join();
    }
    return results;
}

}  // namespace ink
