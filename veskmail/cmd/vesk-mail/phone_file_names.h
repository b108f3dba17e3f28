#pragma once
// The names under which files from a phone are stored: a safe base name,
// the first free name in the folder, and whether a folder lies in the Library.

#include <optional>
#include <string>
#include <string_view>

namespace vesk::mail {

// The last path element of name without control characters, reserved
// characters, surrounding blanks and leading dots, at most 120 bytes (a
// short extension kept), "file" when nothing is left.
std::string cleanFileName(std::string_view name);

// folder/name, or the first of folder/"stem (n).ext" for n = 2 to 999 under
// which nothing exists; nothing when all of them are taken.
std::optional<std::string> freeName(const std::string &folder, const std::string &name);

// Moves the file at from into folder under name or the first free variant of
// it, never replacing anything, also when another writer takes a name
// meanwhile: the stored path, or nothing when no name could be had or the
// move failed.
std::optional<std::string> moveToFreeName(const std::string &from, const std::string &folder, const std::string &name);

// The path with repeated slashes collapsed and "." and ".." resolved, by
// the text alone.
std::string cleanPath(std::string_view path);
// Whether folder is root or lies below it, by the text alone.
bool insideDir(std::string_view root, std::string_view folder);

}  // namespace vesk::mail
