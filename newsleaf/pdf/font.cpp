/*
 * Reads a font through FreeType and reports its measurements in thousandths of an em, whatever
 * units the font itself uses. Loading is a chain of steps that stops with an Error at the first
 * one refused. Afterwards width sums the advances that glyph returns, and glyph keeps them in adv_
 * so a repeated character needs no second load. Measuring thus changes the Font, so two threads
 * must not measure with the same one at once.
 */
#include "newsleaf/pdf/font.h"

#include "newsleaf/fonts/go_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include <fmt/format.h>

namespace newsleaf::pdf {

using vesk::base::Error;

// Owns both FreeType handles; they start null, so a load that stops half way releases just what it
// had opened.
struct Font::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    ~Face()
    {
        // The face must go first, since closing the library frees its faces too.
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

Font::Font(std::string name, std::span<const unsigned char> ttf, bool italic, std::unique_ptr<Face> face)
    : name(std::move(name)), ttf(ttf), ital(italic), face_(std::move(face))
{
}

Font::~Font() = default;

vesk::base::Result<std::unique_ptr<Font>> Font::load(std::string name, std::span<const unsigned char> ttf,
                                                     bool italic)
{
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0)
        return Error::other("Could not start the font reader.");
    if (FT_New_Memory_Face(face->library, ttf.data(), static_cast<FT_Long>(ttf.size()), 0, &face->face) != 0)
        return Error::other(fmt::format("Could not read the font {}.", name));
    if (FT_Select_Charmap(face->face, FT_ENCODING_UNICODE) != 0)
        return Error::other(fmt::format("The font {} has no Unicode character map.", name));
    // Kept because the move below empties face; the handle stays valid inside the new Font.
    const FT_Face f = face->face;
    std::unique_ptr<Font> font(new Font(std::move(name), ttf, italic, std::move(face)));
    font->upem = f->units_per_EM;
    if (font->upem > 0) {
        const double scale = 1000.0 / font->upem;
        font->asc = f->ascender * scale;
        // Fonts differ in the sign they store here, so abs makes the result negative either way.
        font->desc = -std::abs(f->descender * scale);
        font->bbox[0] = f->bbox.xMin * scale;
        font->bbox[1] = f->bbox.yMin * scale;
        font->bbox[2] = f->bbox.xMax * scale;
        font->bbox[3] = f->bbox.yMax * scale;
    }
    return font;
}

Glyph Font::glyph(char32_t character)
{
    const FT_UInt id = FT_Get_Char_Index(face_->face, character);
    // Glyph 0 stands for an unmapped character, so its advance is not used.
    if (id == 0)
        return {};
    auto cached = adv_.find(id);
    if (cached == adv_.end()) {
        double advance = 0;
        // Unscaled font units need no size set first; a failed load is cached as advance 0.
        if (upem > 0 && FT_Load_Glyph(face_->face, id, FT_LOAD_NO_SCALE) == 0)
            advance = face_->face->glyph->metrics.horiAdvance * 1000.0 / upem;
        cached = adv_.emplace(id, advance).first;
    }
    return {id, cached->second};
}

double Font::width(std::u32string_view text, double size)
{
    double sum = 0;
    for (char32_t c : text)
        sum += glyph(c).advance;
    return sum * size / 1000;
}

vesk::base::Result<Fonts> Fonts::load()
{
    // The order must match FontIndex, as the loop stores by position.
    const struct {
        const char *name;
        std::span<const unsigned char> ttf;
        bool italic;
    } faces[] = {{"GoRegular", fonts::goRegular(), false},
                 {"GoBold", fonts::goBold(), false},
                 {"GoItalic", fonts::goItalic(), true}};
    Fonts fonts;
    for (int i = 0; i < 3; ++i) {
        auto font = Font::load(faces[i].name, faces[i].ttf, faces[i].italic);
        if (!font)
            return std::move(font).error();
        fonts.faces[static_cast<std::size_t>(i)] = std::move(font).value();
    }
    return fonts;
}

}  // namespace newsleaf::pdf
