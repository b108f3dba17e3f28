// The picture cache against a loopback server whose pictures are generated
// at the sizes that matter: refused and kept sizes, column and height
// limits, thumbnails, the memory cache, pruning and two slow stores at once.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <webp/encode.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "newsleaf/imgcache/picture_cache.h"
#include "newsleaf/png/png_encode.h"
#include "testing/test_support.h"
#include "veskmail/http/testkit/local_server.h"

namespace newsleaf::imgcache {
namespace {

namespace fs = std::filesystem;
using vesk::base::Context;

// A diagonal gradient, so scaling errors show as wrong colours.
std::vector<std::uint8_t> gradient(int w, int h, int channels, std::uint8_t alpha = 255)
{
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t *p = &pixels[(std::size_t(y) * w + x) * channels];
            // Integer steps from 0 to exactly 255: with w = 200 the last column gives 199 * 255 /
            // 199 = 255. The max keeps a side of one pixel from dividing by zero.
            p[0] = std::uint8_t(x * 255 / std::max(1, w - 1));
            p[1] = std::uint8_t(y * 255 / std::max(1, h - 1));
            p[2] = 40;
            if (channels == 4)
                p[3] = alpha;
        }
    return pixels;
}

// The write callback for giflib. UserData is the string handed to EGifOpen, and the returned count
// must equal length, since giflib takes a shorter count as a failed write.
int appendGif(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<std::string *>(gif->UserData)->append(reinterpret_cast<const char *>(data), std::size_t(length));
    return length;
}

// A grey ramp across, one palette entry per column.
std::string gif(int w, int h)
{
    std::string bytes;
    int error = 0;
    GifFileType *file = EGifOpen(&bytes, appendGif, &error);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = GifColorType{GifByteType(i), GifByteType(i), GifByteType(i)};
    // GifMakeMapObject copies the colours, and EGifPutScreenDesc makes its own copy in turn. The
    // map therefore stays owned here and is freed separately after the file is closed.
    ColorMapObject *map = GifMakeMapObject(256, colours);
    EGifPutScreenDesc(file, w, h, 8, 0, map);
    EGifPutImageDesc(file, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> row(static_cast<std::size_t>(w));
    // Needs w of at least 2, because it divides by w - 1. For w = 640, column 320 gets index 127
    // and column 639 gets 255.
    for (int x = 0; x < w; ++x)
        row[x] = GifPixelType(x * 255 / (w - 1));
    for (int y = 0; y < h; ++y)
        EGifPutLine(file, row.data(), w);
    // Closing writes the GIF trailer through the callback, so bytes is complete only after this
    // call.
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return bytes;
}

// Makes a picture in the named format. A name that matches none of the three tests falls through
// to JPEG, which has no alpha and so ignores that argument; GIF ignores it too.
std::string generated(const std::string &format, int w, int h, std::uint8_t alpha = 255)
{
    if (format == "gif")
        return gif(w, h);
    if (format == "png")
        return *png::encodeRgba(gradient(w, h, 4, alpha), w, h);
    if (format == "webp") {
        std::uint8_t *out = nullptr;
        const auto rgba = gradient(w, h, 4, alpha);
        // The encoder allocates out itself. The bytes are copied into a string first and the
        // buffer then goes back through WebPFree, the matching release. The stride is w * 4
        // because the rows have no padding.
        const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
        std::string bytes(reinterpret_cast<const char *>(out), size);
        WebPFree(out);
        return bytes;
    }
    return *encodeJpeg(Image{w, h, gradient(w, h, 3)}, 90);
}

// Empty optional for a file that cannot be opened, which lets a test tell a missing file from one
// without content.
std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The colour components a baseline JPEG declares in its frame header.
int jpegComponents(const std::string &bytes)
{
    // FF C0 starts a baseline frame header: marker (2 bytes), length (2), precision (1), height
    // (2), width (2), then the component count at offset 9. A progressive JPEG uses another marker
    // and gives 0, as does a header cut short.
    const std::size_t frame = bytes.find("\xff\xc0");
    return frame == std::string::npos || frame + 9 >= bytes.size() ? 0 : std::uint8_t(bytes[frame + 9]);
}

// Every test gets its own server, folder and cache, so request counts and stored files start from
// nothing. The size of a served picture is chosen by its address, which lets a test ask for any
// dimensions without fixture files.
class PictureCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pattern is matched against the path alone, so a query such as ?alpha=0 reaches the
        // same handler. An absent alpha means opaque, 255.
        server->routes().Get(R"(/pic/(\d+)x(\d+)\.(png|jpg|webp|gif))",
                             [this](const httplib::Request &request, httplib::Response &response) {
                                 ++requests;
                                 const int w = std::stoi(request.matches[1]), h = std::stoi(request.matches[2]);
                                 const std::string alpha = request.get_param_value("alpha");
                                 response.set_content(
                                     generated(request.matches[3], w, h, alpha.empty() ? 255 : std::stoi(alpha)),
                                     "image/" + std::string(request.matches[3]));
                             });
        server->routes().Get("/page.html", [](const httplib::Request &, httplib::Response &response) {
            response.set_content("<html>not a picture</html>", "text/html");
        });
        server->routes().Get("/slow.jpg", [this](const httplib::Request &, httplib::Response &response) {
            ++requests;
            // The content provider is called after this handler has returned, so the bytes are
            // shared with the lambda and live as long as it does.
            auto bytes = std::make_shared<std::string>(generated("jpg", 1600, 1200));
            response.set_chunked_content_provider("image/jpeg", [bytes](std::size_t offset, httplib::DataSink &sink) {
                // The provider is called again with a growing offset until the whole picture is
                // out; done() then ends the chunked body.
                if (offset >= bytes->size()) {
                    sink.done();
                    return true;
                }
                // A pause before each piece of at most 16384 bytes stretches the download, giving
                // two stores time to overlap.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const std::size_t n = std::min<std::size_t>(16384, bytes->size() - offset);
                return sink.write(bytes->data() + offset, n);
            });
        });
    }

    std::string url(const std::string &path) const { return server->url("http", path); }
    std::string folder() const { return dir.path() + "/data/img"; }

    // Sorted, because directory iteration has no set order. The folder must exist, or the iterator
    // throws.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    vesk::testing::TempDir dir;
    std::unique_ptr<vesk::http::testing::LocalServer> server = vesk::http::testing::httpServer();
    vesk::http::Client client;
    Context context;
    // Atomic because the handlers run on the server's threads while the test reads the count on
    // its own.
    std::atomic<int> requests{0};
    // The callback gives a column of 1620 - 260 = 1360 pixels, the width that the stored sizes
    // below are worked out from.
    PictureCache cache{dir.path() + "/data/img", client, [] { return 1620 - 2 * 130; }};
};

TEST_F(PictureCacheTest, StoresWithinSizeLimitsAsColourJpeg)
{
    // The limits are inclusive: 199 wide or 119 high is refused, 200x120 is kept. 3000x2000
    // shrinks to the column, 2000 * 1360 / 3000 = 906 rounded down. 1000x3000 already fits the
    // column, so the height limit of 1400 decides and the width becomes 1000 * 1400 / 3000 = 466.
    const struct {
        std::string path;
        bool stored;
        int width, height;
    } cases[] = {
        {"/pic/199x400.png", false, 0, 0},    {"/pic/400x119.jpg", false, 0, 0},
        {"/pic/200x120.webp", true, 200, 120}, {"/pic/3000x2000.jpg", true, 1360, 906},
        {"/pic/1000x3000.png", true, 466, 1400}, {"/page.html", false, 0, 0},
        {"/missing.jpg", false, 0, 0},          {"/pic/640x480.gif", true, 640, 480},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cache.store(context, url(c.path)), c.stored);
        const auto bytes = readFile(cache.imgPath(url(c.path)));
        // A refused or failed address must leave no file behind, not merely return false.
        ASSERT_EQ(bytes.has_value(), c.stored);
        if (!c.stored)
            continue;
        // Holds for the GIF as well, whose palette is pure grey: it too must be written with three
        // components and not as a grey JPEG.
        EXPECT_EQ(jpegComponents(*bytes), 3);
        const auto image = decodeJpeg(*bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        // The thumbnail lies beside the picture under its name plus a suffix. It is 300x200
        // whatever the source, so the 200x120 picture has to be enlarged.
        const auto thumb = decodeJpeg(readFile(cache.imgPath(url(c.path)) + ".thumb.jpg").value_or(""));
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->width, 300);
        EXPECT_EQ(thumb->height, 200);
    }
}

TEST(ThumbnailCrop, AspectCentredAcrossAndAThirdDown)
{
    // The crops have the 3:2 shape of the thumbnail. 466x1400 is too tall: the height is 466 * 2 /
    // 3 = 310 and the top lies at (1400 - 310) / 3 = 363. 300x100 is too wide: the width is 100 *
    // 3 / 2 = 150 and the left edge lies at (300 - 150) / 2 = 75.
    const struct {
        int width, height;
        Crop crop;
    } cases[] = {
        {1360, 906, {0, 0, 1360, 906}},
        {466, 1400, {0, 363, 466, 310}},
        {300, 100, {75, 0, 150, 100}},
        {200, 120, {10, 0, 180, 120}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(thumbnailCrop(c.width, c.height), c.crop);
    }
}

TEST(StoredSize, ColumnFirstThenHeight)
{
    EXPECT_EQ(storedSize(3000, 2000, 1360).width, 1360);
    EXPECT_EQ(storedSize(3000, 2000, 1360).height, 906);
    EXPECT_EQ(storedSize(1000, 3000, 1360).width, 466);
    EXPECT_EQ(storedSize(1000, 3000, 1360).height, 1400);
    // A picture narrower than the column of 834 keeps its size; nothing is enlarged.
    EXPECT_EQ(storedSize(800, 600, 834).width, 800);
}

TEST_F(PictureCacheTest, CachedFileMakesNoRequest)
{
    ASSERT_TRUE(cache.store(context, url("/pic/400x300.jpg")));
    ASSERT_TRUE(cache.store(context, url("/pic/400x300.jpg")));
    EXPECT_EQ(requests.load(), 1);
    // A file put there by hand counts as well: nothing asks the server.
    fs::create_directories(folder());
    // The content is no JPEG, so success here shows that the file's presence alone decides. The
    // stream is a temporary, closed and flushed at the end of the statement, before store looks.
    std::ofstream(cache.imgPath(url("/pic/900x900.jpg"))) << "placed";
    EXPECT_TRUE(cache.store(context, url("/pic/900x900.jpg")));
    EXPECT_EQ(requests.load(), 1);
}

TEST_F(PictureCacheTest, TransparencyBecomesWhite)
{
    ASSERT_TRUE(cache.store(context, url("/pic/300x200.png?alpha=0")));
    const auto image = cache.picture(url("/pic/300x200.png?alpha=0"));
    ASSERT_TRUE(image);
    // 997 leaves a remainder of 1 when divided by 3, so successive samples go through red, green
    // and blue in turn. The gradient's blue is 40 everywhere and would fail if alpha were merely
    // dropped. The slack from 255 down to 250 allows for JPEG loss.
    for (std::size_t i = 0; i < image->rgb.size(); i += 997)
        EXPECT_GE(image->rgb[i], 250) << i;
}

TEST_F(PictureCacheTest, EleventhPictureEmptiesTheMemoryCache)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < 11; ++i) {
        // Widths 300 to 310 give eleven distinct addresses.
        addresses.push_back(url("/pic/" + std::to_string(300 + i) + "x200.jpg"));
        ASSERT_TRUE(cache.store(context, addresses.back()));
    }
    // Reads ten pictures into memory while their files still exist; the eleventh is left unread.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(cache.picture(addresses[i]));
    // With the files gone, only the memory cache can answer.
    for (int i = 0; i < 10; ++i)
        fs::remove(cache.imgPath(addresses[i]));
    EXPECT_TRUE(cache.picture(addresses[0]));
    EXPECT_TRUE(cache.picture(addresses[9]));
    // This picture still has its file. Loading it as the eleventh clears the ten held before, and
    // as their files are gone the next two lookups must fail.
    ASSERT_TRUE(cache.picture(addresses[10]));
    EXPECT_FALSE(cache.picture(addresses[0]));
    EXPECT_FALSE(cache.picture(addresses[9]));
    EXPECT_TRUE(cache.picture(addresses[10]));
}

TEST_F(PictureCacheTest, ThumbnailMadeFromThePictureWhenItsFileIsGone)
{
    const std::string address = url("/pic/1000x3000.jpg");
    ASSERT_TRUE(cache.store(context, address));
    // Only the thumbnail goes. The stored 466x1400 picture stays and is the source of the new one,
    // which must also be written back to disk.
    fs::remove(cache.imgPath(address) + ".thumb.jpg");
    const auto thumb = cache.thumbnail(address);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 300);
    EXPECT_EQ(thumb->height, 200);
    EXPECT_TRUE(fs::exists(cache.imgPath(address) + ".thumb.jpg"));
    EXPECT_FALSE(cache.thumbnail(url("/pic/never-stored.jpg")));
}

TEST_F(PictureCacheTest, PruneKeepsReferredPicturesAndDeletesTheRest)
{
    const std::string kept = url("/pic/400x300.jpg"), dropped = url("/pic/500x300.jpg");
    ASSERT_TRUE(cache.store(context, kept));
    ASSERT_TRUE(cache.store(context, dropped));
    // This leftover begins with the kept picture's name, so a match by prefix would wrongly spare
    // it. Only the picture and its thumbnail may stay.
    std::ofstream(cache.imgPath(kept) + ".tmp") << "half";
    std::ofstream(folder() + "/stray.jpg.1-0.tmp") << "half";
    cache.prune({kept, ""});
    const std::string name = fs::path(cache.imgPath(kept)).filename();
    EXPECT_EQ(files(), (std::vector<std::string>{name, name + ".thumb.jpg"}));
}

TEST_F(PictureCacheTest, TwoSlowStoresOfOnePictureLeaveOneWholeJpeg)
{
    const std::string address = url("/slow.jpg");
    std::atomic<int> stored{0};
    {
        // Leaving the enclosing block joins both threads, so the checks below see finished stores.
        // Each adds its bool result, and 2 means that both reported success.
        std::jthread first([&] { stored += cache.store(context, address); });
        std::jthread second([&] { stored += cache.store(context, address); });
    }
    EXPECT_EQ(stored.load(), 2);
    const auto bytes = readFile(cache.imgPath(address));
    ASSERT_TRUE(bytes);
    const auto image = decodeJpeg(*bytes);
    ASSERT_TRUE(image);
    // 1600x1200 shrinks to the column: 1200 * 1360 / 1600 = 1020.
    EXPECT_EQ(image->width, 1360);
    EXPECT_EQ(image->height, 1020);
    for (const auto &name : files())
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

}  // namespace
}  // namespace newsleaf::imgcache
