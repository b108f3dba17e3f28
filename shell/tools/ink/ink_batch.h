#pragma once
// Many characters read at once, spread over up to four threads.
#include <functional>
#include <thread>
#include <vector>

#include "shell/tools/ink/ink_model.h"
#include "shell/tools/ink/ink_raster.h"

namespace ink {

// The calling thread counts as one reader.
int readerCount(std::size_t groups, unsigned hardwareThreads);

// Starts a worker; throws std::system_error when it cannot, as std::thread
// does. Tests replace it.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
std::thread startThread(std::function<void()> work);

// One probability list per group, in group order; a group without usable
// strokes answers classCount zeros. model.networkSound() must hold.
// Reader j of W reads the groups j, j + W, ...; the groups of a worker that
// cannot be started are read by the calling thread.
std::vector<std::vector<float>> readGroups(const InkModel &model, const std::vector<Strokes> &groups,
                                           unsigned hardwareThreads, const ThreadStarter &start = startThread);

}  // namespace ink
