#pragma once
// Reading a file that someone else may have put in place: only a regular file
// of a bounded size is read. A FIFO would block the reader, a link to a
// device could feed it without end, so anything else is refused at once.

#include <cstddef>
#include <string>

#include "veskmail/base/result.h"

namespace vesk::base {

// The whole content of path (links followed) when it is a regular file of at
// most maxBytes; otherwise an error that says why (missing, not a regular
// file, too large, a read failure). Never blocks on what it refuses.
Result<std::string> readRegularFile(const std::string &path, std::size_t maxBytes);

}  // namespace vesk::base
