#pragma once
// The store's files: read whole, and only when regular and of a bounded
// size; written through a ".tmp" sibling that is flushed to disk and renamed
// over the file, so a reader (or a tablet that lost power) sees the old file
// or the new one, never a mix.

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"

namespace vesk::store {

// No file of the store is larger: a message is kept up to its first 16 MiB,
// and indexes, lists and credentials are far smaller.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// A file of the store that is no regular file or is over kMaxFileBytes does
// not read (the error says why).
base::Result<std::string> readStoreFile(const std::string &path);
base::Result<base::Json> readJSON(const std::string &path);
// Creates the file's folders (mode 0700; a failure there shows up as the
// write's error), writes the value indented by two spaces with the given
// mode, and renames it into place. Writers of one path take turns.
base::Result<void> writeJSON(const std::string &path, const base::Json &value, mode_t mode);

// Creates a folder and its missing parents with mode 0700.
base::Result<void> makeFolders(const std::string &path);
// Puts content in place of the file the same way, with the given mode.
base::Result<void> replaceFile(const std::string &path, const std::string &content, mode_t mode);

}  // namespace vesk::store
