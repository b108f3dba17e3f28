#pragma once
// One font at one pixel size, drawn with FreeType at 72 dots per inch with
// full hinting and the font's kerning. Glyphs are rendered once and kept.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "newsleaf/ui/canvas.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace newsleaf::ui {

class FontLibrary;

class Face {
public:
    // Stops the program when the font cannot be read: every screen needs it.
    Face(std::shared_ptr<FontLibrary> library, std::span<const unsigned char> font, double sizePixels);
    ~Face();
    Face(const Face &) = delete;
    Face &operator=(const Face &) = delete;

    // Advances and kerning, rounded up to a whole pixel.
    int width(std::string_view text);
    // Left to right from (x, baseline), antialiased, over what is there.
    void draw(Image &image, Color color, int x, int baseline, std::string_view text);
    bool hasGlyph(char32_t c) const;

private:
    struct Glyph {
        unsigned index = 0;
        long advance = 0;  // 1/64 pixel
        int left = 0, top = 0, width = 0, rows = 0;
        std::vector<std::uint8_t> coverage;
    };
    const Glyph &glyph(char32_t c);
    long kerning(unsigned previous, unsigned next) const;

    std::shared_ptr<FontLibrary> library_;
    FT_FaceRec_ *face_ = nullptr;
    bool kerns_ = false;
    std::unordered_map<char32_t, Glyph> glyphs_;
};

// The FreeType instance the faces of one renderer share.
class FontLibrary {
public:
    FontLibrary();
    ~FontLibrary();
    FontLibrary(const FontLibrary &) = delete;
    FontLibrary &operator=(const FontLibrary &) = delete;
    FT_LibraryRec_ *get() const { return library_; }

private:
    FT_LibraryRec_ *library_ = nullptr;
};

}  // namespace newsleaf::ui
