#pragma once
// The stock application's notebook page files (".rm", format versions 3, 5
// and 6), read from bytes into strokes. Plain C++: the bytes come from the
// stock store and are untrusted, so every length and count is checked
// against what remains before it is used.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RmPoint {
    float x = 0;  // stock page units, 0 at the left edge (the page is 1404 × 1872)
    float y = 0;
    float width = 0;
    float pressure = 0;
};

struct RmLine {
    int32_t pen = 0;
    int32_t colour = 0;
    uint32_t argb = 0;  // 0 when the file gives no explicit colour
    double thicknessScale = 1.0;
    std::vector<RmPoint> points;
};

struct RmPage {
    int32_t version = 0;
    std::vector<RmLine> lines;
};

// True when the page was read. A recognised header sets the version and
// clears the lines first; after a failure the lines may hold what was read
// before it, and error (when given) gets the reason.
bool readRmPage(std::string_view bytes, RmPage &page, std::string *error = nullptr);

// The stock pen's short name, empty for a code the stock application doesn't use.
std::string_view rmPenName(int32_t pen);

// The stroke's colour as opaque ARGB.
uint32_t rmLineColor(const RmLine &line);
