#pragma once
// Unpacking a package: a gzip-compressed tar whose entries all lie under one
// top folder named vellora-… or Vellora-Games-…, written by our own code so
// no name or link can reach outside the destination.

#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace vesk::update {

// The path of the unpacked top folder in destination.
base::Result<std::string> extract(const std::string &archive, const std::string &destination);

// An entry name as it will be written: one leading "./" dropped, "." parts
// dropped and ".." resolved where possible (a rooted name stays rooted).
std::string cleanEntryName(std::string_view name);
// Whether a clean name stays inside the destination.
bool safeEntryName(std::string_view clean);
bool safeLinkTarget(std::string_view target);
bool packageTopFolder(std::string_view name);

}  // namespace vesk::update
