#pragma once
// The picture side of screen sharing: RGB565 frames, the 32 × 32 tile diff,
// joining dirty tiles into rectangles and the patch packets of /patches.

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::share {

inline constexpr int kTile = 32;
inline constexpr size_t kHeaderSize = 13;

struct Point {
    int x = 0;
    int y = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Rect &) const = default;
};

struct Geometry {
    int width = 954;
    int height = 1696;
    size_t frameBytes() const { return size_t(width) * size_t(height) * 2; }
    int columns() const { return (width + kTile - 1) / kTile; }
    int rows() const { return (height + kTile - 1) / kTile; }
};

// One flag per tile, row-major: index = column + columns × row.
using DirtyMap = std::vector<bool>;

// Marks the tiles whose bytes differ between current and last; a tile's
// comparison stops at its first differing row.
DirtyMap diffTiles(const Geometry &g, const uint8_t *current, const uint8_t *last);
// Copies the rows of every dirty tile from current into last.
void copyDirtyTiles(const Geometry &g, const DirtyMap &dirty, const uint8_t *current, uint8_t *last);

// More than half dirty gives the whole screen; otherwise horizontal runs
// join downwards only when their column spans are identical.
std::vector<Rect> join(const DirtyMap &dirty, int columns, int rows, int width, int height);

// 8-bit RGBA of the rectangle [min, max) by bit replication.
std::vector<uint8_t> decodeRect(const Geometry &g, const uint8_t *frame, Point min, Point max);

// PNG of an RGBA image; level is a zlib compression level (1 fastest, -1 default).
std::string encodePng(const std::vector<uint8_t> &rgba, int width, int height, int level);

// One patch packet: the big-endian header and a PNG of the rectangle.
std::string packet(const Geometry &g, const uint8_t *frame, Point min, Point max);

// 13 zero bytes: a packet of length 0.
std::string keepAlive();

}  // namespace vesk::share
