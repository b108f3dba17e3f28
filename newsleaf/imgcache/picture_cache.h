#pragma once
// The reader's picture cache: pictures downloaded once, scaled to what the
// article column shows, kept as JPEG files in the data folder with 300 x 200
// thumbnails beside them, and pruned when nothing refers to them.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "newsleaf/imgcache/image.h"
#include "veskmail/base/context.h"
#include "veskmail/http/http.h"

namespace newsleaf::imgcache {

inline constexpr std::size_t kMaxDownloadBytes = 12u << 20;
inline constexpr long kMaxPixels = 40'000'000;
inline constexpr int kMaxStoredHeight = 1400;
inline constexpr int kThumbWidth = 300;
inline constexpr int kThumbHeight = 200;
inline constexpr int kJpegQuality = 85;
inline constexpr std::size_t kMemoryPictures = 10;

struct Crop {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Crop &) const = default;
};

// The part of a w x h picture a thumbnail shows: its aspect, centred
// across, a third of the spare height down.
Crop thumbnailCrop(int width, int height);
// The stored size: at most the column wide, then at most 1400 high.
Size storedSize(int width, int height, int columnWidth);

using PicturePtr = std::shared_ptr<const Image>;

class PictureCache {
public:
    // columnWidth gives the article column of the current layout.
    PictureCache(std::string folder, const vesk::http::Client &client, std::function<int()> columnWidth);

    std::string imgPath(const std::string &address) const;
    // True when the picture is in the cache afterwards.
    bool store(const vesk::base::Context &context, const std::string &address) const;
    PicturePtr picture(const std::string &address);
    PicturePtr thumbnail(const std::string &address);
    // Deletes every file not belonging to one of the kept addresses,
    // temporary files always.
    void prune(const std::vector<std::string> &keptAddresses) const;

private:
    PicturePtr writeThumbnail(const std::string &address, const Image &picture) const;

    std::string folder_;
    const vesk::http::Client &client_;
    std::function<int()> columnWidth_;
    std::mutex imu_;
    std::map<std::string, PicturePtr> imgs_;
};

}  // namespace newsleaf::imgcache
