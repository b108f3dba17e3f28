/*
 * Recognises PNG, JPEG and GIF data, decodes it to RGBA, scales it down and encodes the result as
 * PNG or JPEG. probe reads format and size from the headers without touching pixel data, so a
 * caller can apply its limits before anything large is allocated. decode must get that same Probe:
 * PNG and JPEG data must match its size exactly, and a GIF frame may not exceed it. A Picture
 * holds rows from top to bottom, 4 bytes a pixel and without padding, and shrink and the encoders
 * rely on that layout.
 */
#include "veskmail/pictures/image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

// Only our own pixels go through stb: it encodes, the decoders above read
// what comes from the network.
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace vesk::pictures {

namespace {

// What libjpeg may take for one picture: a progressive JPEG keeps every
// coefficient of the picture, which for a crafted file is far more than the
// tablet can give.
constexpr long kJpegMemory = 128L * 1024 * 1024;

bool startsWith(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

// The casts matter: where char is signed, a byte above 0x7F would otherwise sign-extend and spoil
// the result. The bytes 0x03 0xC0 give 960. Callers must have checked that both bytes exist.
unsigned big16(std::string_view bytes, std::size_t at) {
    return unsigned(std::uint8_t(bytes[at])) << 8 | std::uint8_t(bytes[at + 1]);
}
std::uint32_t big32(std::string_view bytes, std::size_t at) { return big16(bytes, at) << 16 | big16(bytes, at + 2); }
unsigned little16(std::string_view bytes, std::size_t at) {
    return unsigned(std::uint8_t(bytes[at + 1])) << 8 | std::uint8_t(bytes[at]);
}

// The size of a JPEG from its first start-of-frame marker.
std::optional<std::pair<int, int>> jpegSize(std::string_view bytes) {
    // Starts after the two-byte start-of-image marker. Each round needs 4 bytes, for the marker
    // and the length that may follow it.
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (std::uint8_t(bytes[at]) != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = std::uint8_t(bytes[at + 1]);
        // A marker may be preceded by any number of 0xFF bytes. Moving by one lets the second 0xFF
        // serve as the start of the next candidate.
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)  // end, or the scan before any frame
            return std::nullopt;
        const unsigned length = big16(bytes, at + 2);
        // C0 to CF are start-of-frame markers except C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > bytes.size())
                return std::nullopt;
            // After marker and length comes one precision byte, then the height at 5 and the width
            // at 7. The file has the height first, while the pair returned has the width first.
            return std::pair<int, int>(int(big16(bytes, at + 7)), int(big16(bytes, at + 5)));
        }
        if (length < 2)
            return std::nullopt;
        // The length counts its own two bytes but not the marker, so a segment of length 16 moves
        // on by 18.
        at += 2 + length;
    }
    return std::nullopt;
}

// The stb writers deliver their output in pieces; context is the string that collects them.
void appendTo(void *context, void *piece, int size) {
    static_cast<std::string *>(context)->append(static_cast<const char *>(piece), static_cast<std::size_t>(size));
}

Picture blank(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    // Zero bytes are fully transparent pixels, which decodeGif relies on for those it skips.
    // Widening before the multiplication keeps large sizes from overflowing int.
    picture.rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    return picture;
}

std::optional<Picture> decodePng(std::string_view bytes, const Probe &header) {
    // libpng requires the structure to be zeroed and its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    // Compared before blank allocates, so a file cannot make this function reserve more than the
    // caller approved from the probe.
    if (int(image.width) != header.width || int(image.height) != header.height) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Picture picture = blank(int(image.width), int(image.height));
    // A row stride of 0 means tightly packed rows, matching the layout of Picture.
    const bool read = png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr);
    png_image_free(&image);
    if (!read)
        return std::nullopt;
    return picture;
}

struct JpegError {
    // Has to stay the first member: jpegFailed casts the jpeg_error_mgr pointer back to JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg does not allow error_exit to return, and its default handler ends the process. This
// jumps back to the setjmp in decodeJpegInto, which cleans up and reports failure.
[[noreturn]] void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// No C++ object with a destructor lives between the setjmp and a longjmp.
bool decodeJpegInto(std::string_view bytes, const Probe &header, Picture &picture) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.emit_message = jpegQuiet;
    // Armed before jpeg_create_decompress because that call can fail as well; the zeroed info then
    // has no memory manager to release. setjmp gives 0 on the first pass and 1 after a jump.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kJpegMemory;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // The caller sized the pixel buffer from header, so a different size here would put rows
    // outside it.
    if (int(info.image_width) != header.width || int(info.image_height) != header.height) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Has libjpeg-turbo write 4 bytes a pixel with an opaque alpha, so rows land in the Picture
    // without conversion.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        // Computed anew each round because jpeg_read_scanlines advances output_scanline.
        JSAMPROW row = picture.rgba.data() + std::size_t(info.output_scanline) * std::size_t(header.width) * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

struct GifSource {
    std::string_view bytes;
    std::size_t at = 0;
};

int readGif(GifFileType *file, GifByteType *out, int wanted) {
    auto *source = static_cast<GifSource *>(file->UserData);
    // Clipped to what is left, so at never passes the end. At the end of the data the count falls
    // short, which giflib takes as a read error.
    const std::size_t take = std::min<std::size_t>(std::size_t(std::max(wanted, 0)), source->bytes.size() - source->at);
    std::memcpy(out, source->bytes.data() + source->at, take);
    source->at += take;
    return static_cast<int>(take);
}

// The first frame, at its own size; a frame larger than the picture the
// header announced is refused.
std::optional<Picture> decodeGif(std::string_view bytes, const Probe &header) {
    GifSource source{bytes};
    int error = 0;
    GifFileType *file = DGifOpen(&source, readGif, &error);
    if (!file)
        return std::nullopt;
    std::optional<Picture> result;
    // -1 matches no pixel index, so nothing is treated as transparent until an extension names an
    // index.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(file, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(file, &code, &block) == GIF_ERROR)
                break;
            // block[0] is the length of the block, the low bit of block[1] says a transparent
            // index is present, and block[4] holds it.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
                transparent = block[4];
            // The remaining sub-blocks must be consumed, or the next record would be read from the
            // middle of this extension. giflib sets block to null after the last one.
            while (block && DGifGetExtensionNext(file, &block) != GIF_ERROR) {
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(file) == GIF_ERROR)
            break;
        const GifImageDesc &frame = file->Image;
        // A frame's own colour table takes precedence over the global one.
        const ColorMapObject *colours = frame.ColorMap ? frame.ColorMap : file->SColorMap;
        if (frame.Width < 1 || frame.Height < 1 || frame.Width > header.width || frame.Height > header.height ||
            !colours)
            break;
        Picture picture = blank(frame.Width, frame.Height);
        std::vector<GifPixelType> line(std::size_t(frame.Width));
        // Interlaced frames come in four passes of rows.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        // For 10 rows the passes fill 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9, so
        // each row is written once.
        const int passes = frame.Interlace ? 4 : 1;
        bool whole = true;
        for (int pass = 0; pass < passes && whole; ++pass) {
            for (int y = frame.Interlace ? kStart[pass] : 0; y < frame.Height; y += frame.Interlace ? kStep[pass] : 1) {
                if (DGifGetLine(file, line.data(), frame.Width) == GIF_ERROR) {
                    whole = false;
                    break;
                }
                std::uint8_t *out = &picture.rgba[std::size_t(y) * std::size_t(frame.Width) * 4];
                for (int x = 0; x < frame.Width; ++x, out += 4) {
                    const int index = line[std::size_t(x)];
                    // Skipped pixels keep the zeros from blank and stay transparent. An index
                    // beyond the colour table is treated alike.
                    if (index == transparent || index >= colours->ColorCount)
                        continue;
                    const GifColorType &c = colours->Colors[index];
                    out[0] = c.Red;
                    out[1] = c.Green;
                    out[2] = c.Blue;
                    out[3] = 255;
                }
            }
        }
        // A frame that breaks off is dropped as a whole, leaving result empty.
        if (whole)
            result = std::move(picture);
        break;
    }
    DGifCloseFile(file, &error);
    return result;
}

}  // namespace

std::optional<Probe> probe(std::string_view bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) {
        // An 8-byte signature and a 4-byte chunk length put the type at 12, the width at 16 and
        // the height at 20, hence the minimum of 24 bytes.
        if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR")
            return std::nullopt;
        const std::uint32_t width = big32(bytes, 16), height = big32(bytes, 20);
        // Both values become int below, so anything above INT32_MAX is refused first.
        if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
            return std::nullopt;
        return Probe{Format::Png, int(width), int(height)};
    }
    if (startsWith(bytes, "\xFF\xD8\xFF")) {
        const auto size = jpegSize(bytes);
        if (!size || size->first == 0 || size->second == 0)
            return std::nullopt;
        return Probe{Format::Jpeg, size->first, size->second};
    }
    if ((startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) && bytes.size() >= 10) {
        // This is the logical screen size. The first frame may be smaller, so the decoded picture
        // can differ from the probe.
        const int width = int(little16(bytes, 6)), height = int(little16(bytes, 8));
        if (width == 0 || height == 0)
            return std::nullopt;
        return Probe{Format::Gif, width, height};
    }
    return std::nullopt;
}

std::optional<Picture> decode(std::string_view bytes, const Probe &header) {
    if (header.width <= 0 || header.height <= 0)
        return std::nullopt;
    switch (header.format) {
    case Format::Png:
        return decodePng(bytes, header);
    case Format::Jpeg: {
        // Allocated here and not inside decodeJpegInto, where a longjmp could skip its destructor.
        Picture picture = blank(header.width, header.height);
        if (!decodeJpegInto(bytes, header, picture))
            return std::nullopt;
        return picture;
    }
    case Format::Gif:
        return decodeGif(bytes, header);
    }
    return std::nullopt;
}

// Averages a box of source pixels for each target pixel. From 1920x1080 to a width of 960 the
// height becomes 540 and each box is 2x2. The source must not be empty and width must be at least
// 1, because both serve as divisors.
Picture shrink(const Picture &source, int width, bool fromJpeg) {
    const int w = source.width, h = source.height;
    Picture out;
    out.width = width;
    // Rounding down can reach 0: 3000x2 at width 960 gives 1920 / 3000, so the height is raised to
    // 1.
    out.height = std::max(1, static_cast<int>(std::int64_t(h) * width / w));
    const int height = out.height;
    out.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    const auto at = [&](int x, int y) { return &source.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4]; };
    for (int y = 0; y < height; ++y) {
        // A box ends where the next begins, so no row is left out: 5 rows into 2 give 0 to 2 and 2
        // to 5, ends excluded. The max below keeps at least one row in each box.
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
            // Takes a sparse grid of samples, at most five along each axis: a box of 5 has step 1
            // and five samples, one of 9 has step 3 and three. The first sample always exists, so
            // count is never 0.
            const int stepY = std::max(1, (y1 - y0) / 3), stepX = std::max(1, (x1 - x0) / 3);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            std::uint64_t count = 0;
            for (int sy = y0; sy < y1; sy += stepY) {
                for (int sx = x0; sx < x1; sx += stepX) {
                    const std::uint8_t *p = at(sx, sy);
                    // Colours are weighted by alpha so that hidden ones do not bleed in. Opaque
                    // red and fully transparent green average to alpha 127 and red 127, which the
                    // division below restores to 255, with no green.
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
                // Undoes the weighting; alpha 0 would divide by zero and has no colour to recover.
                target[c] = alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint64_t>(255, premultiplied * 255 / alpha));
            }
        }
    }
    return out;
}

std::optional<std::string> encodePng(const Picture &picture) {
    std::string out;
    // The last argument is the row stride in bytes, which is width times 4 as rows have no
    // padding.
    if (!stbi_write_png_to_func(appendTo, &out, picture.width, picture.height, 4, picture.rgba.data(),
                                picture.width * 4))
        return std::nullopt;
    return out;
}

std::optional<std::string> encodeJpeg(const Picture &picture, int quality) {
    std::string out;
    // stb ignores the alpha channel for JPEG, so transparent pixels would come out in their stored
    // colour; this suits opaque pictures.
    if (!stbi_write_jpg_to_func(appendTo, &out, picture.width, picture.height, 4, picture.rgba.data(), quality))
        return std::nullopt;
    return out;
}

}  // namespace vesk::pictures
