/*
 * Keeps downloaded pictures as column-sized JPEG files named by a hash of their address. store
 * fills the disk: it downloads, checks the declared size, decodes, scales, encodes and writes the
 * picture, then its thumbnail. picture and thumbnail read those files back without downloading,
 * and thumbnail rebuilds a missing one from the full picture. The mutex guards just the small
 * in-memory map, which picture alone uses.
 */
#include "newsleaf/imgcache/picture_cache.h"

#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "newsleaf/base/atomic_write.h"

namespace newsleaf::imgcache {
namespace {

namespace fs = std::filesystem;

constexpr const char *kUserAgent = "Mozilla/5.0 (X11; Linux aarch64) NewsLeaf/1.0 (reMarkable news reader)";
constexpr const char *kAccept = "image/jpeg,image/png,image/webp,image/*;q=0.5";
// Appended to the full file name, so a thumbnail ends in .jpg.thumb.jpg; prune relies on this.
constexpr std::string_view kThumbSuffix = ".thumb.jpg";

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Scaled over white; pictures far larger than the target are first halved
// in cost by the cheap filter, then finished with the sharp one.
Image scaledForColumn(const Image &image, Size target)
{
    // For 3000 x 2000 and a target of 1360 x 906 the cheap step goes to 2720 x 1812 first. Both
    // sides must exceed twice the target, so that this step never enlarges.
    if (image.width > 2 * target.width && image.height > 2 * target.height)
        return scaleCatmullRom(scaleBilinear(image, 2 * target.width, 2 * target.height), target.width,
                               target.height);
    return scaleCatmullRom(image, target.width, target.height);
}

}  // namespace

// Tries the full width first: 600 x 1000 gives a 600 x 400 crop at y = 600 / 3 = 200. When that is
// too tall the height decides: 900 x 400 gives 600 x 400 at x = 150.
Crop thumbnailCrop(int width, int height)
{
    Crop crop{0, 0, width, width * kThumbHeight / kThumbWidth};
    if (crop.height > height)
        crop = Crop{0, 0, height * kThumbWidth / kThumbHeight, height};
    crop.x = (width - crop.width) / 2;
    crop.y = (height - crop.height) / 3;
    return crop;
}

// Shrinks but never enlarges: with a 1360 column, 3000 x 2000 becomes 1360 x 906, and 1000 x 2800
// becomes 500 x 1400.
Size storedSize(int width, int height, int columnWidth)
{
    long w = width, h = height;
    if (w > columnWidth) {
        h = h * columnWidth / w;
        w = columnWidth;
    }
    if (h > kMaxStoredHeight) {
        w = w * kMaxStoredHeight / h;
        h = kMaxStoredHeight;
    }
    return Size{int(w), int(h)};
}

PictureCache::PictureCache(std::string folder, const vesk::http::Client &client, std::function<int()> columnWidth)
    : folder_(std::move(folder)), client_(client), columnWidth_(std::move(columnWidth))
{
}

// The SHA-1 in hex gives 40 characters that are valid in a file name whatever the address
// contains.
std::string PictureCache::imgPath(const std::string &address) const
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(address.data()), address.size(), digest);
    std::string name;
    for (unsigned char byte : digest)
        name += fmt::format("{:02x}", byte);
    return folder_ + "/" + name + ".jpg";
}

bool PictureCache::store(const vesk::base::Context &context, const std::string &address) const
{
    const std::string path = imgPath(address);
    std::error_code ignored;
    // An existing file counts as stored and is not scaled again, even if the column width has
    // changed since.
    if (fs::exists(path, ignored))
        return true;
    vesk::http::Request request;
    request.url = address;
    request.headers = {{"User-Agent", kUserAgent}, {"Accept", kAccept}};
    std::string body;
    bool cut = false, refused = false;
    const auto sink = [&](const vesk::http::Response &head, std::string_view piece) {
        if (head.status != 200) {
            refused = true;
            return false;
        }
        const std::size_t room = kMaxDownloadBytes - body.size();
        body.append(piece.substr(0, room));
        cut = piece.size() >= room;
        return !cut;
    };
    const auto response = client_.stream(context, std::move(request), sink);
    // A stream that the sink ended at the size limit is no failure; what arrived goes on to the
    // checks below.
    if (refused || (!response && !cut) || (response && response->status != 200))
        return false;

    const auto size = headerSize(body);
    // Tested on the header, before decoding allocates memory: 40 million pixels would take 120 MB
    // as RGB. The product is computed as long.
    if (!size || size->width < 200 || size->height < 120 || long(size->width) * size->height > kMaxPixels)
        return false;
    const auto image = decode(body);
    if (!image)
        return false;
    const Image canvas = scaledForColumn(*image, storedSize(image->width, image->height, columnWidth_()));
    const auto jpeg = encodeJpeg(canvas, kJpegQuality);
    if (!jpeg)
        return false;
    fs::create_directories(folder_, ignored);
    fs::permissions(folder_, fs::perms(0755), ignored);
    // The file's existence means stored, so it has to appear complete or not at all.
    if (!writeFileAtomically(path, *jpeg, 0644))
        return false;
    // The result is ignored: a thumbnail that was not written can be made again later.
    writeThumbnail(address, canvas);
    return true;
}

// The crop already has the thumbnail's 3 to 2 shape, so scaling does not distort it. The picture
// is returned even when encoding or writing fails.
PicturePtr PictureCache::writeThumbnail(const std::string &address, const Image &picture) const
{
    const Crop crop = thumbnailCrop(picture.width, picture.height);
    auto thumb = std::make_shared<const Image>(scaleCatmullRom(
        cropped(picture, crop.x, crop.y, crop.width, crop.height), kThumbWidth, kThumbHeight));
    if (const auto jpeg = encodeJpeg(*thumb, kJpegQuality))
        (void)writeFileAtomically(imgPath(address) + std::string(kThumbSuffix), *jpeg, 0644);
    return thumb;
}

PicturePtr PictureCache::thumbnail(const std::string &address)
{
    // A file that is missing or does not decode falls through to the full picture, and the
    // thumbnail is then written anew.
    if (const auto bytes = readFile(imgPath(address) + std::string(kThumbSuffix)))
        if (auto thumb = decodeJpeg(*bytes))
            return std::make_shared<const Image>(std::move(*thumb));
    const PicturePtr full = picture(address);
    if (!full)
        return nullptr;
    return writeThumbnail(address, *full);
}

PicturePtr PictureCache::picture(const std::string &address)
{
    // Held while reading and decoding too, so two callers asking for the same picture do not both
    // decode it.
    const std::lock_guard guard(imu_);
    if (auto it = imgs_.find(address); it != imgs_.end())
        return it->second;
    const auto bytes = readFile(imgPath(address));
    if (!bytes)
        return nullptr;
    auto image = decodeJpeg(*bytes);
    if (!image)
        return nullptr;
    // The whole map is dropped when full. Pictures still held by callers live on through their
    // shared pointers.
    if (imgs_.size() >= kMemoryPictures)
        imgs_.clear();
    auto shared = std::make_shared<const Image>(std::move(*image));
    imgs_.emplace(address, shared);
    return shared;
}

// Works on the files alone; pictures already in memory stay there.
void PictureCache::prune(const std::vector<std::string> &keptAddresses) const
{
    std::set<std::string> kept;
    for (const std::string &address : keptAddresses)
        if (!address.empty())
            kept.insert(imgPath(address));
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder_, error)) {
        std::string path = entry.path().string();
        // A thumbnail is judged by its picture's name, so the two are kept or removed together.
        if (path.ends_with(kThumbSuffix))
            path.resize(path.size() - kThumbSuffix.size());
        if (!kept.contains(path)) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

}  // namespace newsleaf::imgcache
