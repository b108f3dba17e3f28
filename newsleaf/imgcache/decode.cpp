/*
 * Recognises pictures by their leading bytes and turns them into opaque RGB, or reads just their
 * declared size. headerSize and decode test the same four signatures, and unknown or unreadable
 * input gives an empty optional. JPEG pixels are left to decodeJpeg; PNG and WebP pass through an
 * RGBA buffer that fromRgba blends over white, and a GIF frame is painted onto a white canvas.
 * PngImage and GifFile release their library handles when they leave scope. They read straight
 * from the caller's bytes, which must outlive them.
 */
#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>

#include <cstring>

#include "newsleaf/imgcache/image.h"

namespace newsleaf::imgcache {
namespace {

bool isPng(std::string_view b) { return b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8); }
bool isGif(std::string_view b) { return b.starts_with("GIF87a") || b.starts_with("GIF89a"); }
// A four-byte size follows RIFF, so the format name sits at offset 8. The length test comes first
// because substr throws past the end.
bool isWebp(std::string_view b) { return b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP"; }
bool isJpeg(std::string_view b) { return b.size() >= 3 && b.substr(0, 3) == std::string_view("\xff\xd8\xff", 3); }

// Blends one channel with white, adding 127 to round to nearest: black at alpha 128 gives (0 + 255
// * 127 + 127) / 255 = 127, alpha 0 gives 255, and alpha 255 keeps the value.
std::uint8_t overWhite(std::uint8_t value, std::uint8_t alpha)
{
    return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

Image fromRgba(const std::uint8_t *rgba, int width, int height)
{
    Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        for (int c = 0; c < 3; ++c)
            image.rgb[i * 3 + c] = overWhite(rgba[i * 4 + c], rgba[i * 4 + 3]);
    return image;
}

struct PngImage {
    png_image image{};
    explicit PngImage(std::string_view bytes)
    {
        // libpng checks the version before it reads. A failure is recorded in the struct, where
        // PNG_IMAGE_FAILED finds it.
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    }
    ~PngImage() { png_image_free(&image); }
};

struct GifReader {
    std::string_view bytes;
    std::size_t at = 0;
};

int readGif(GifFileType *gif, GifByteType *out, int length)
{
    auto &reader = *static_cast<GifReader *>(gif->UserData);
    // At the end of the data this gives a short count or 0, which giflib takes as a read error.
    const std::size_t n = std::min<std::size_t>(length, reader.bytes.size() - reader.at);
    std::memcpy(out, reader.bytes.data() + reader.at, n);
    reader.at += n;
    return static_cast<int>(n);
}

// giflib keeps the address of reader, so the object must stay where it was built. A copy would
// also close the same handle twice.
struct GifFile {
    GifReader reader;
    GifFileType *gif = nullptr;
    explicit GifFile(std::string_view bytes) : reader{bytes}
    {
        int error = 0;
        gif = DGifOpen(&reader, readGif, &error);
    }
    ~GifFile()
    {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

std::optional<Image> decodePng(std::string_view bytes)
{
    PngImage png(bytes);
    if (PNG_IMAGE_FAILED(png.image))
        return std::nullopt;
    // Chosen before PNG_IMAGE_SIZE, which works out the buffer size from it.
    png.image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png.image));
    if (!png_image_finish_read(&png.image, nullptr, rgba.data(), 0, nullptr))
        return std::nullopt;
    return fromRgba(rgba.data(), int(png.image.width), int(png.image.height));
}

std::optional<Image> decodeGif(std::string_view bytes)
{
    GifFile file(bytes);
    if (!file.gif || DGifSlurp(file.gif) != GIF_OK || file.gif->ImageCount < 1)
        return std::nullopt;
    const GifFileType &gif = *file.gif;
    const SavedImage &frame = gif.SavedImages[0];
    // A frame's own colour table wins over the shared one.
    const ColorMapObject *map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif.SColorMap;
    if (!map)
        return std::nullopt;
    GraphicsControlBlock control{};
    // Stays in place when the frame has no graphics control block. It is -1, which no pixel index
    // equals, so nothing counts as transparent.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(file.gif, 0, &control);
    Image image{gif.SWidth, gif.SHeight, std::vector<std::uint8_t>(std::size_t(gif.SWidth) * gif.SHeight * 3, 255)};
    const GifImageDesc &d = frame.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) {
            const int tx = d.Left + x, ty = d.Top + y;
            // A frame may reach past the screen, and writing such a pixel would leave the buffer.
            // Pixels skipped here or below stay white.
            if (tx < 0 || ty < 0 || tx >= gif.SWidth || ty >= gif.SHeight)
                continue;
            const int index = frame.RasterBits[std::size_t(y) * d.Width + x];
            if (index == control.TransparentColor || index >= map->ColorCount)
                continue;
            const GifColorType colour = map->Colors[index];
            std::uint8_t *out = &image.rgb[(std::size_t(ty) * gif.SWidth + tx) * 3];
            out[0] = colour.Red;
            out[1] = colour.Green;
            out[2] = colour.Blue;
        }
    return image;
}

std::optional<Image> decodeWebp(std::string_view bytes)
{
    int width = 0, height = 0;
    std::uint8_t *rgba =
        WebPDecodeRGBA(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), &width, &height);
    if (!rgba)
        return std::nullopt;
    Image image = fromRgba(rgba, width, height);
    WebPFree(rgba);
    return image;
}

std::optional<Size> jpegSize(std::string_view b)
{
    // Markers up to the first start-of-frame, which holds the size.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<std::uint8_t>(b[at]) != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = static_cast<std::uint8_t>(b[at + 1]);
        // Extra 0xFF bytes may pad the space before a marker, so step one byte and look again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const std::size_t length = (std::size_t(std::uint8_t(b[at + 2])) << 8) | std::uint8_t(b[at + 3]);
        // C4, C8 and CC lie inside the range but do not start a frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size())
                return std::nullopt;
            // Marker, length and one precision byte take up offsets 0 to 4; then come height and
            // width, high byte first: 03 84 is 900.
            const int height = (std::uint8_t(b[at + 5]) << 8) | std::uint8_t(b[at + 6]);
            const int width = (std::uint8_t(b[at + 7]) << 8) | std::uint8_t(b[at + 8]);
            return Size{width, height};
        }
        // The length counts its own two bytes but not the marker: a length of 16 moves at from 2
        // to 20.
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Size> headerSize(std::string_view bytes)
{
    if (isJpeg(bytes))
        return jpegSize(bytes);
    if (isPng(bytes)) {
        PngImage png(bytes);
        if (PNG_IMAGE_FAILED(png.image))
            return std::nullopt;
        return Size{int(png.image.width), int(png.image.height)};
    }
    if (isGif(bytes)) {
        GifFile file(bytes);
        if (!file.gif)
            return std::nullopt;
        return Size{file.gif->SWidth, file.gif->SHeight};
    }
    if (isWebp(bytes)) {
        int width = 0, height = 0;
        if (!WebPGetInfo(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), &width, &height))
            return std::nullopt;
        return Size{width, height};
    }
    return std::nullopt;
}

std::optional<Image> decode(std::string_view bytes)
{
    if (isJpeg(bytes))
        return decodeJpeg(bytes);
    if (isPng(bytes))
        return decodePng(bytes);
    if (isGif(bytes))
        return decodeGif(bytes);
    if (isWebp(bytes))
        return decodeWebp(bytes);
    return std::nullopt;
}

}  // namespace newsleaf::imgcache
