#pragma once
// Articles written as self-contained PDF 1.5 files: laid out on one of two
// page sizes with the built-in Go fonts embedded whole, cached JPEGs passed
// through as they are, page contents compressed. Nothing here touches a file.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "newsleaf/article/article.h"
#include "veskmail/base/result.h"

namespace date {
class time_zone;
}

namespace newsleaf::pdf {

// The page of a large panel, also used when no width is given.
inline constexpr double kPageWidth = 509;
inline constexpr double kPageHeight = 679;
// The page of the small panel.
inline constexpr double kSmallPageWidth = 260;
inline constexpr double kSmallPageHeight = 462;

// A point in time with the zone its date is written in; a default time
// means unknown, a null zone UTC.
struct When {
    std::chrono::system_clock::time_point At{};
    const date::time_zone *Zone = nullptr;

    bool known() const { return At != std::chrono::system_clock::time_point{}; }
};

// A JPEG file as it is, with its size in pixels.
struct Picture {
    std::string JPEG;
    int W = 0;
    int H = 0;
};

// Given a picture block's address, its picture when one is at hand.
using PictureSource = std::function<std::optional<Picture>(const std::string &image)>;

struct Article {
    std::string Title;
    std::string Source;  // the outlet's name
    std::string Link;
    When Published;
    When Saved;
    std::vector<article::Block> Blocks;
    std::string Note;  // may be empty
};

// Where the finished file goes, in one write.
using Output = std::function<vesk::base::Result<void>(std::string_view bytes)>;

// Lays the article out on pages of pageWidth x pageHeight points (a zero
// width: the large page) and writes the file to output; the page count.
vesk::base::Result<int> Write(const Output &output, const Article &article, double pageWidth, double pageHeight,
                              const PictureSource &pictures);

}  // namespace newsleaf::pdf
