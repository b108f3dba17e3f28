#pragma once
// An article laid out into pages of drawing operations, in points measured
// down from the top edge; turning them into PDF coordinates is the writer's job.
#include <string>
#include <vector>

#include "newsleaf/pdf/font.h"
#include "newsleaf/pdf/pdf.h"

namespace newsleaf::pdf {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kGrey{0.33, 0.33, 0.33};
inline constexpr Rgb kLightGrey{0.7, 0.7, 0.7};
inline constexpr Rgb kAccent{0.65, 0.106, 0.106};

struct Op {
    char kind = 't';  // 't' a line of text, 'r' a filled rectangle, 'i' a picture
    int f = kRegular;
    double size = 0;
    double x = 0, y = 0;  // text: the baseline; rectangle and picture: the top edge
    double w = 0, h = 0;
    std::u32string s;
    Rgb col;
    int img = 0;
};

using Page = std::vector<Op>;

struct Geometry {
    double width = kPageWidth, height = kPageHeight;
    double margin = 0;  // left and right
    double top = 0;     // where the layout starts
    double bottom = 0;  // kept free at the foot
    double text = 0;    // the text width

    static Geometry of(double pageWidth, double pageHeight);
};

struct Laid {
    std::vector<Page> pages;
    std::vector<Picture> pictures;  // in the order of their use, "i" ops index them
};

// Words at white space, over-long words cut into lengths that fit, lines not
// wider than maxWidth unless a single character is.
std::vector<std::u32string> wrap(std::u32string_view text, Font &font, double size, double maxWidth);

Laid layOut(const Article &article, const Geometry &geometry, Fonts &fonts, const PictureSource &pictures);

// "March 5, 2024" in the zone of the time.
std::string longDate(const When &when);
std::u32string toUtf32(std::string_view text);

}  // namespace newsleaf::pdf
