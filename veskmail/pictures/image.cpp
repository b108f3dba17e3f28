#include "veskmail/pictures/image.h"

#include <cstdlib>
#include <cstring>

#include "veskmail/pictures/stb_budget.h"

#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_FAILURE_STRINGS
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_MALLOC(size) ::vesk::pictures::budget::allocate(size)
#define STBI_REALLOC(block, size) ::vesk::pictures::budget::reallocate(block, size)
#define STBI_FREE(block) ::vesk::pictures::budget::release(block)
#include <stb_image.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace vesk::pictures {

namespace budget {

namespace {
// Bytes the running decode may still take on this thread; unlimited outside one.
thread_local std::size_t left = SIZE_MAX;
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

// Each block carries its size in front, so a reallocation knows what it gives back.
void *allocate(std::size_t size) {
    if (size > left || size > SIZE_MAX - kHeader)
        return nullptr;
    auto *block = static_cast<unsigned char *>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    if (left != SIZE_MAX)
        left -= size;
    return block + kHeader;
}

void release(void *data) {
    if (!data)
        return;
    auto *block = static_cast<unsigned char *>(data) - kHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    if (left != SIZE_MAX)
        left += size;
    std::free(block);
}

void *reallocate(void *data, std::size_t size) {
    if (!data)
        return allocate(size);
    auto *block = static_cast<unsigned char *>(data) - kHeader;
    std::size_t old;
    std::memcpy(&old, block, sizeof old);
    if (size > old && (size - old > left || size > SIZE_MAX - kHeader))
        return nullptr;
    auto *grown = static_cast<unsigned char *>(std::realloc(block, size + kHeader));
    if (!grown)
        return nullptr;
    std::memcpy(grown, &size, sizeof size);
    if (left != SIZE_MAX)
        left = left + old - size;
    return grown + kHeader;
}

Scope::Scope(std::size_t bytes) { left = bytes; }
Scope::~Scope() { left = SIZE_MAX; }

}  // namespace budget

namespace {

bool startsWith(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

const stbi_uc *data(std::string_view bytes) { return reinterpret_cast<const stbi_uc *>(bytes.data()); }

void appendTo(void *context, void *piece, int size) {
    static_cast<std::string *>(context)->append(static_cast<const char *>(piece), static_cast<std::size_t>(size));
}

}  // namespace

std::optional<Probe> probe(std::string_view bytes) {
    Probe probe{};
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n"))
        probe.format = Format::Png;
    else if (startsWith(bytes, "\xFF\xD8\xFF"))
        probe.format = Format::Jpeg;
    else if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a"))
        probe.format = Format::Gif;
    else
        return std::nullopt;
    if (bytes.size() > INT32_MAX)
        return std::nullopt;
    int components = 0;
    if (!stbi_info_from_memory(data(bytes), static_cast<int>(bytes.size()), &probe.width, &probe.height, &components))
        return std::nullopt;
    return probe;
}

std::optional<Picture> decode(std::string_view bytes, const Probe &header) {
    if (header.width <= 0 || header.height <= 0 || bytes.size() > INT32_MAX)
        return std::nullopt;
    const std::size_t pixels = std::size_t(header.width) * std::size_t(header.height);
    // What the decoders need for a picture of this size: the output, a
    // progressive JPEG's coefficients or a PNG's inflated rows, and working
    // space; a GIF is decoded into a frame of the header's size.
    const budget::Scope scope(12 * pixels + (8u << 20));
    int width = 0, height = 0, components = 0;
    stbi_uc *decoded = stbi_load_from_memory(data(bytes), static_cast<int>(bytes.size()), &width, &height,
                                             &components, 4);
    if (!decoded)
        return std::nullopt;
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(decoded, decoded + std::size_t(width) * std::size_t(height) * 4);
    stbi_image_free(decoded);
    return picture;
}

Picture shrink(const Picture &source, int width, bool fromJpeg) {
    const int w = source.width, h = source.height;
    Picture out;
    out.width = width;
    out.height = std::max(1, static_cast<int>(std::int64_t(h) * width / w));
    const int height = out.height;
    out.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    const auto at = [&](int x, int y) { return &source.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4]; };
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(std::int64_t(y) * h / height);
        const int y1 = std::max(y0 + 1, static_cast<int>(std::int64_t(y + 1) * h / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(std::int64_t(x) * w / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(std::int64_t(x + 1) * w / width));
            std::uint8_t *target = &out.rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            if (fromJpeg) {
                // Opaque: a plain average over the whole box.
                std::uint64_t sum[3] = {0, 0, 0};
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx)
                        for (int c = 0; c < 3; ++c)
                            sum[c] += at(sx, sy)[c];
                const std::uint64_t count = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
                for (int c = 0; c < 3; ++c)
                    target[c] = static_cast<std::uint8_t>(sum[c] / count);
                target[3] = 255;
                continue;
            }
            const int stepY = std::max(1, (y1 - y0) / 3), stepX = std::max(1, (x1 - x0) / 3);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            std::uint64_t count = 0;
            for (int sy = y0; sy < y1; sy += stepY) {
                for (int sx = x0; sx < x1; sx += stepX) {
                    const std::uint8_t *p = at(sx, sy);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += unsigned(p[c]) * p[3] / 255;
                    sum[3] += p[3];
                    ++count;
                }
            }
            const auto alpha = static_cast<std::uint8_t>(sum[3] / count);
            target[3] = alpha;
            for (int c = 0; c < 3; ++c) {
                const std::uint64_t premultiplied = sum[c] / count;
                target[c] = alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint64_t>(255, premultiplied * 255 / alpha));
            }
        }
    }
    return out;
}

std::optional<std::string> encodePng(const Picture &picture) {
    std::string out;
    if (!stbi_write_png_to_func(appendTo, &out, picture.width, picture.height, 4, picture.rgba.data(),
                                picture.width * 4))
        return std::nullopt;
    return out;
}

std::optional<std::string> encodeJpeg(const Picture &picture, int quality) {
    std::string out;
    if (!stbi_write_jpg_to_func(appendTo, &out, picture.width, picture.height, 4, picture.rgba.data(), quality))
        return std::nullopt;
    return out;
}

}  // namespace vesk::pictures
