/*
 * Encodes RGBA pixels as a PNG in memory with libpng's simplified interface, in one pass for the
 * size and one for the bytes.
 */
#include "newsleaf/png/png_encode.h"

#include <png.h>

#include <cstring>

namespace newsleaf::png {

vesk::base::Result<std::string> encodeRgba(std::span<const std::uint8_t> rgba, int width, int height)
{
    using vesk::base::Error;
    // Widening width first keeps the product out of int; 2 x 2 pixels need 16 bytes.
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * height * 4)
        return Error::other("png: the picture does not hold its pixels");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Given no buffer, libpng only reports the size it needs.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return Error::other(std::string("png: ") + image.message);
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
        return Error::other(std::string("png: ") + image.message);
    bytes.resize(size);
    return bytes;
}

}  // namespace newsleaf::png
