#pragma once
// One embedded TrueType font: measured while laying out, its used glyphs
// recorded while the pages are written, embedded whole afterwards.
#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace newsleaf::pdf {

struct Glyph {
    unsigned id = 0;     // 0: the font has no glyph for the character
    double advance = 0;  // thousandths of an em
};

class Font {
public:
    // Parses the font file, which must outlive the font.
    static vesk::base::Result<std::unique_ptr<Font>> load(std::string name, std::span<const unsigned char> ttf,
                                                          bool italic);
    ~Font();
    Font(const Font &) = delete;
    Font &operator=(const Font &) = delete;

    Glyph glyph(char32_t character);
    // The width of the text at size points; characters without a glyph add nothing.
    double width(std::u32string_view text, double size);

    const std::string name;
    const std::span<const unsigned char> ttf;
    const bool ital;
    int upem = 0;
    // Thousandths of an em, descent negative, box upwards as PDF has it.
    double asc = 0;
    double desc = 0;
    double bbox[4] = {0, 0, 0, 0};
    // Glyph number to the character last drawn with it.
    std::map<unsigned, char32_t> used;

private:
    struct Face;
    Font(std::string name, std::span<const unsigned char> ttf, bool italic, std::unique_ptr<Face> face);

    std::unique_ptr<Face> face_;
    std::map<unsigned, double> adv_;
};

enum FontIndex { kRegular = 0, kBold = 1, kItalic = 2 };

// The three built-in faces, by FontIndex, loaded afresh for each document.
struct Fonts {
    std::array<std::unique_ptr<Font>, 3> faces;
    Font &operator[](int index) const { return *faces[index]; }

    static vesk::base::Result<Fonts> load();
};

}  // namespace newsleaf::pdf
