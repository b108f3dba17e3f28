#pragma once
// Folder creation with a mode, for the work folder (0700) and unpacked
// packages (0755).

#include <string>
#include <sys/types.h>

#include "veskmail/base/result.h"

namespace vesk::update {

// Creates path and its missing parents with mode (less the umask).
base::Result<void> makeFolders(const std::string &path, mode_t mode);

}  // namespace vesk::update
