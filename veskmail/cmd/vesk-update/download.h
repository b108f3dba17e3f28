#pragma once
// The package file of a notice in the work folder: found when its SHA-256
// matches, or downloaded through a part file with exact size and hash tests.

#include <string>

#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-update/settings.h"
#include "veskmail/signed/signed.h"

namespace vesk::update {

// The package file's path when it is there and its hash is the notice's;
// otherwise empty.
std::string downloaded(const Settings &settings, const signedupdate::Update &notice);
base::Result<std::string> download(const Settings &settings, const signedupdate::Update &notice);

}  // namespace vesk::update
