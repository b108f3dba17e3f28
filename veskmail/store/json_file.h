#pragma once
// The store's JSON files: read whole, written through a ".tmp" sibling that
// is flushed to disk and renamed over the file, so a reader (or a tablet
// that lost power) sees the old file or the new one, never a mix.

#include <string>
#include <sys/types.h>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"

namespace vesk::store {

base::Result<base::Json> readJSON(const std::string &path);
// Creates the file's folders (mode 0700; a failure there shows up as the
// write's error), writes the value indented by two spaces with the given
// mode, and renames it into place. Writers of one path take turns.
base::Result<void> writeJSON(const std::string &path, const base::Json &value, mode_t mode);

// Creates a folder and its missing parents with mode 0700.
base::Result<void> makeFolders(const std::string &path);
// Writes a file in place (no temporary), creating it with the mode.
base::Result<void> writeFileInPlace(const std::string &path, const std::string &content, mode_t mode);
base::Result<std::string> readWholeFile(const std::string &path);

}  // namespace vesk::store
