#pragma once
// Whole-file writes for newsleaf's data folder: the bytes go to a sibling
// ending ".tmp", are flushed to disk and renamed over the target, so a reader
// sees the old file or the new one, never part of one.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace newsleaf {

// Every call writes a sibling of its own, so writers of one path at the same
// time never mix their bytes; the last rename wins.
vesk::base::Result<void> writeFileAtomically(const std::string &path, std::string_view bytes, mode_t mode = 0644);

}  // namespace newsleaf
