/*
 * Turns UTF-8 text into blended pixels with FreeType. Measuring and drawing walk a string in the
 * same way, character by character, taking each glyph from the cache or rendering it, and adding
 * the kerning against the glyph before. The pen runs in 1/64 pixel and is rounded only where a
 * whole pixel is needed, so rounding errors do not add up along a line. Failure to set up a font
 * ends the program, but a glyph that cannot be rendered does not.
 */
#include "newsleaf/ui/face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "newsleaf/ui/layout.h"
#include "newsleaf/ui/utf8.h"

namespace newsleaf::ui {
namespace {

[[noreturn]] void fontFailure(const char *what, FT_Error error)
{
    std::fprintf(stderr, "The built-in fonts cannot be used (%s failed with FreeType error %d).\n", what, error);
    std::abort();
}

}  // namespace

FontLibrary::FontLibrary()
{
    if (const FT_Error error = FT_Init_FreeType(&library_))
        fontFailure("FT_Init_FreeType", error);
}

FontLibrary::~FontLibrary() { FT_Done_FreeType(library_); }

// FreeType reads the font from the caller's memory without copying it, so those bytes must outlive
// the Face.
Face::Face(std::shared_ptr<FontLibrary> library, std::span<const unsigned char> font, double sizePixels)
    : library_(std::move(library))
{
    if (const FT_Error error =
            FT_New_Memory_Face(library_->get(), font.data(), FT_Long(font.size()), 0, &face_))
        fontFailure("FT_New_Memory_Face", error);
    // At 72 dpi a point is a pixel; the size is kept to 1/64 pixel.
    if (const FT_Error error = FT_Set_Char_Size(face_, 0, FT_F26Dot6(round(sizePixels * 64)), 72, 72))
        fontFailure("FT_Set_Char_Size", error);
    kerns_ = FT_HAS_KERNING(face_);
}

// This body runs before library_ is released, so the FreeType instance still exists when the face
// is closed.
Face::~Face() { FT_Done_Face(face_); }

bool Face::hasGlyph(char32_t c) const { return FT_Get_Char_Index(face_, FT_ULong(c)) != 0; }

// A glyph that fails to load or render is kept too, with no advance and no pixels, so it is not
// tried again. The returned reference stays valid as the map grows, because unordered_map does not
// move its elements.
const Face::Glyph &Face::glyph(char32_t c)
{
    if (const auto found = glyphs_.find(c); found != glyphs_.end())
        return found->second;
    Glyph g;
    g.index = FT_Get_Char_Index(face_, FT_ULong(c));
    if (FT_Load_Glyph(face_, g.index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0 &&
        FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_GlyphSlot slot = face_->glyph;
        g.advance = slot->advance.x;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = int(slot->bitmap.width);
        g.rows = int(slot->bitmap.rows);
        g.coverage.resize(std::size_t(g.width) * g.rows);
        for (int row = 0; row < g.rows; ++row) {
            // FreeType reuses the slot for the next glyph, so the pixels are copied out. Its rows
            // may be padded to pitch bytes; ours are packed to the width.
            const unsigned char *from = slot->bitmap.buffer + long(row) * slot->bitmap.pitch;
            std::copy_n(from, g.width, g.coverage.begin() + long(row) * g.width);
        }
    }
    return glyphs_.emplace(c, std::move(g)).first->second;
}

long Face::kerning(unsigned previous, unsigned next) const
{
    // Index 0 is both the start of the text and a character the font lacks; neither forms a pair.
    if (!kerns_ || previous == 0 || next == 0)
        return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(face_, previous, next, FT_KERNING_DEFAULT, &delta) != 0)
        return 0;
    return delta.x;
}

int Face::width(std::string_view text)
{
    long pen = 0;
    unsigned previous = 0;
    // The loop has no step of its own and relies on nextChar to move at forward.
    for (std::size_t at = 0; at < text.size();) {
        const Glyph &g = glyph(internal::nextChar(text, at));
        pen += kerning(previous, g.index) + g.advance;
        previous = g.index;
    }
    // Rounds up: 640 units give 10 pixels, 641 give 11.
    return int((pen + 63) >> 6);
}

void Face::draw(Image &image, Color color, int x, int baseline, std::string_view text)
{
    long pen = long(x) * 64;
    unsigned previous = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Glyph &g = glyph(internal::nextChar(text, at));
        pen += kerning(previous, g.index);
        previous = g.index;
        // Rounds the pen to the nearest pixel for this glyph only; pen keeps its fraction. The
        // glyph's top is measured upwards from the baseline, hence the subtraction.
        const int left = int((pen + 32) >> 6) + g.left, top = baseline - g.top;
        for (int row = 0; row < g.rows; ++row)
            for (int col = 0; col < g.width; ++col)
                blend(image, left + col, top + row, color, g.coverage[std::size_t(row) * g.width + col]);
        pen += g.advance;
    }
}

}  // namespace newsleaf::ui
