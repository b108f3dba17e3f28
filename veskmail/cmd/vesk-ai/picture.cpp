/*
 * Reads a picture file and wraps its bytes as an inline PNG part.
 */
#include "veskmail/cmd/vesk-ai/picture.h"

#include "veskmail/base/regular_file.h"
#include "veskmail/cmd/vesk-ai/body.h"

namespace vesk::ai {

namespace {
// 67108864 bytes, the most readRegularFile is asked to accept.
constexpr std::size_t kPictureLimit = 64 * 1024 * 1024;
}

base::Result<base::Json> picturePart(const std::string &path) {
    auto bytes = base::readRegularFile(path, kPictureLimit);
    if (!bytes)
        return std::move(bytes).error();
    return inlinePart("image/png", *bytes);
}

}  // namespace vesk::ai
