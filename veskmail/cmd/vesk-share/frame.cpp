/*
 * Turns two RGB565 frames into the patches that bring a viewer from the older to the newer.
 * diffTiles flags the tiles that changed, join covers the flags with rectangles, and packet
 * decodes one rectangle to RGBA and puts its PNG behind a binary header. copyDirtyTiles takes the
 * same flags and brings the older frame up to date, so the next comparison starts from there. No
 * state is kept between calls: callers own both frames, each frameBytes() long, and must pass
 * rectangles that lie inside them.
 */
#include "veskmail/cmd/vesk-share/frame.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vesk::share {

DirtyMap diffTiles(const Geometry &g, const uint8_t *current, const uint8_t *last) {
    const int columns = g.columns();
    const int rows = g.rows();
    const size_t stride = size_t(g.width) * 2;
    DirtyMap dirty(size_t(columns) * size_t(rows), false);
    for (int row = 0; row < rows; ++row) {
        const int y0 = row * kTile;
        const int y1 = std::min(g.height, y0 + kTile);
        for (int column = 0; column < columns; ++column) {
            const size_t from = size_t(column) * kTile * 2;
            // The last column and row may be smaller than a tile. At a width of 954, column 29
            // runs from pixel 928 to 954 and not 960, so 52 bytes a row are compared; without the
            // cut the comparison would run on into the next pixel row.
            const size_t to = size_t(std::min(g.width, (column + 1) * kTile)) * 2;
            for (int y = y0; y < y1; ++y) {
                const size_t at = size_t(y) * stride + from;
                if (std::memcmp(current + at, last + at, to - from) != 0) {
                    dirty[size_t(column) + size_t(columns) * size_t(row)] = true;
                    break;
                }
            }
        }
    }
    return dirty;
}

void copyDirtyTiles(const Geometry &g, const DirtyMap &dirty, const uint8_t *current, uint8_t *last) {
    const int columns = g.columns();
    const size_t stride = size_t(g.width) * 2;
    for (size_t i = 0; i < dirty.size(); ++i) {
        if (!dirty[i]) continue;
        const int column = int(i % size_t(columns));
        const int row = int(i / size_t(columns));
        const size_t from = size_t(column) * kTile * 2;
        const size_t to = size_t(std::min(g.width, (column + 1) * kTile)) * 2;
        const int y1 = std::min(g.height, (row + 1) * kTile);
        for (int y = row * kTile; y < y1; ++y) {
            const size_t at = size_t(y) * stride + from;
            std::memcpy(last + at, current + at, to - from);
        }
    }
}

namespace {

// Columns a up to b and rows y0 up to y1, both upper ends exclusive, counted in tiles until join
// scales them to pixels.
struct Run {
    int64_t a, b, y0, y1;
};

}  // namespace

std::vector<Rect> join(const DirtyMap &dirty, int columns, int rows, int width, int height) {
    const size_t count = size_t(std::count(dirty.begin(), dirty.end(), true));
    if (2 * count > size_t(columns) * size_t(rows)) return {Rect{0, 0, width, height}};
    std::vector<Run> open, done;
    for (int j = 0; j < rows; ++j) {
        std::vector<Run> next;
        std::vector<bool> taken(open.size(), false);
        for (int i = 0; i < columns;) {
            if (!dirty[size_t(i) + size_t(columns) * size_t(j)]) {
                ++i;
                continue;
            }
            int end = i;
            while (end < columns && dirty[size_t(end) + size_t(columns) * size_t(j)]) ++end;
            bool extended = false;
            for (size_t k = 0; k < open.size(); ++k) {
                // Both ends have to match, or the joined rectangle would cover clean tiles or miss
                // dirty ones. A match carries y0 on, so a strip of three rows ends as one run that
                // starts at its first row.
                if (!taken[k] && open[k].a == i && open[k].b == end && open[k].y1 == j) {
                    taken[k] = true;
                    next.push_back({i, end, open[k].y0, j + 1});
                    extended = true;
                    break;
                }
            }
            if (!extended) next.push_back({i, end, j, j + 1});
            i = end;
        }
        for (size_t k = 0; k < open.size(); ++k)
            if (!taken[k]) done.push_back(open[k]);
        open = std::move(next);
    }
    // Runs that touch the bottom row have no row below to close them.
    done.insert(done.end(), open.begin(), open.end());
    std::vector<Rect> rects;
    rects.reserve(done.size());
    for (const Run &r : done)
        rects.push_back({int(r.a * kTile), int(r.y0 * kTile), int(std::min<int64_t>(r.b * kTile, width)),
                         int(std::min<int64_t>(r.y1 * kTile, height))});
    return rects;
}

std::vector<uint8_t> decodeRect(const Geometry &g, const uint8_t *frame, Point min, Point max) {
    const int w = max.x - min.x;
    const int h = max.y - min.y;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    uint8_t *out = rgba.data();
    for (int y = min.y; y < max.y; ++y) {
        const uint8_t *in = frame + (size_t(min.x) + size_t(g.width) * size_t(y)) * 2;
        for (int x = 0; x < w; ++x, in += 2, out += 4) {
            const unsigned v = unsigned(in[0]) | unsigned(in[1]) << 8;
            const unsigned r = v >> 11, gr = (v >> 5) & 0x3F, b = v & 0x1F;
            // The top bits fill the empty low bits, so full scale reaches 255: red 16 becomes 128
            // | 4 = 132 and 31 becomes 255. A plain shift would stop at 248.
            out[0] = uint8_t(r << 3 | r >> 2);
            out[1] = uint8_t(gr << 2 | gr >> 4);
            out[2] = uint8_t(b << 3 | b >> 2);
            out[3] = 255;
        }
    }
    return rgba;
}

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::string *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), length);
}

void putBigEndian(std::string &s, size_t at, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, ++at) s[at] = char((value >> (8 * i)) & 0xFF);
}

// Appends the PNG to out; libpng reports errors by longjmp, which only an
// allocation failure can trigger here.
void appendPng(std::string &out, const std::vector<uint8_t> &rgba, int width, int height, int level) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error later in this function lands here with a non-zero setjmp result and frees
    // both structs; out keeps whatever was written by then.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return;
    }
    png_set_write_fn(png, &out, appendToString, nullptr);
    png_set_compression_level(png, level < 0 ? Z_DEFAULT_COMPRESSION : level);
    // At the fastest level rows go to zlib unfiltered, which saves a filter pass over each row.
    if (level == 1) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.data() + size_t(y) * size_t(width) * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

}  // namespace

std::string encodePng(const std::vector<uint8_t> &rgba, int width, int height, int level) {
    std::string out;
    appendPng(out, rgba, width, height, level);
    return out;
}

std::string packet(const Geometry &g, const uint8_t *frame, Point min, Point max) {
    // The header's room comes first and the PNG is appended behind it, because the length field is
    // known only once the PNG is complete.
    std::string out(kHeaderSize, '\0');
    const int w = max.x - min.x;
    const int h = max.y - min.y;
    appendPng(out, decodeRect(g, frame, min, max), w, h, 1);
    putBigEndian(out, 0, uint32_t(min.x), 2);
    putBigEndian(out, 2, uint32_t(min.y), 2);
    putBigEndian(out, 4, uint32_t(w), 2);
    putBigEndian(out, 6, uint32_t(h), 2);
    out[8] = 0;
    putBigEndian(out, 9, uint32_t(out.size() - kHeaderSize), 4);
    return out;
}

// The viewer page skips a packet of length 0 but counts its bytes as a sign of life, which keeps
// its 25 second limit from running out.
std::string keepAlive() { return std::string(kHeaderSize, '\0'); }

}  // namespace vesk::share
