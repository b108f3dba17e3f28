/*
 * Holds the drawing basics the screens share: the faces, buttons with a centred label, and
 * thumbnails cropped, scaled and cached by picture address. thumb() asks the callbacks for a
 * picture, lets thumbCrop choose the part to show and keeps the scaled result. Faces and cached
 * thumbnails keep the size they were made at, so a changed layout needs a new Renderer or a Reset.
 */
#include "newsleaf/ui/renderer.h"

#include <algorithm>

#include "newsleaf/fonts/go_fonts.h"

namespace newsleaf::ui {
namespace {

// Past this many the cache starts over rather than tracking use.
constexpr std::size_t kMaxThumbs = 60;

}  // namespace

Renderer::Renderer()
    : library_(std::make_shared<FontLibrary>()),
      glyphs(library_, fonts::goRegular(), 32),
      mast(library_, fonts::goBold(), 88 * layout().Scale),
      mastSmall(library_, fonts::goBold(), 52),
      date(library_, fonts::goRegular(), 32 * layout().Scale),
      head(library_, fonts::goBold(), 48 * layout().Scale),
      sum(library_, fonts::goRegular(), 35 * layout().Scale),
      meta(library_, fonts::goRegular(), 27 * layout().Scale),
      metaB(library_, fonts::goBold(), 25 * layout().Scale),
      btn(library_, fonts::goBold(), 30 * layout().Scale),
      num(library_, fonts::goBold(), 60 * layout().Scale),
      artTitle(library_, fonts::goBold(), 66 * layout().Scale),
      body(library_, fonts::goRegular(), 41 * layout().Scale),
      bodyHead(library_, fonts::goBold(), 44 * layout().Scale),
      note(library_, fonts::goItalic(), 34 * layout().Scale)
{
}

std::unique_ptr<Renderer> NewRenderer() { return std::make_unique<Renderer>(); }

// The cache key is the address alone, so without this a thumbnail of the old size would be
// returned after a layout change.
void Renderer::Reset() { thumbs.clear(); }

void Renderer::text(Image &image, Face &face, Color color, int x, int y, std::string_view text)
{
    face.draw(image, color, x, y, text);
}

std::vector<std::string> Renderer::wrap(Face &face, std::string_view text, int maxWidth, int maxLines)
{
    return ui::wrap(face, text, maxWidth, maxLines);
}

std::string Renderer::clean(std::string_view text) const { return ui::clean(text, glyphs); }

void Renderer::button(Image &image, Rect rect, std::string_view label, bool filled)
{
    fill(image, rect.X0, rect.Y0, rect.X1, rect.Y1, Black);
    Color ink = White;
    if (!filled) {
        const int t = strokeWidth();
        // Painting white inside the black rectangle leaves a border t pixels wide.
        fill(image, rect.X0 + t, rect.Y0 + t, rect.X1 - t, rect.Y1 - t, White);
        ink = Black;
    }
    const int x = (rect.X0 + rect.X1 - btn.width(label)) / 2;
    text(image, btn, ink, x, (rect.Y0 + rect.Y1) / 2 + scaled(11), label);
}

// Takes the full width first and falls back to the full height when that is too tall. For a 270 x
// 180 thumbnail, 900 x 900 gives a height of 600 and y = 300 / 3 = 100; 1000 x 400 would need 666,
// so it becomes 600 x 400 at x = 200.
Crop thumbCrop(int width, int height, int thumbWidth, int thumbHeight)
{
    // In long: a picture may be tens of thousands of pixels wide.
    Crop crop{0, 0, width, int(long(thumbHeight) * width / thumbWidth)};
    if (crop.height > height)
        crop = Crop{0, 0, int(long(thumbWidth) * height / thumbHeight), height};
    // A sliver of a picture still gives a thumbnail of one pixel's colour.
    crop.width = std::max(crop.width, 1);
    crop.height = std::max(crop.height, 1);
    crop.x = (width - crop.width) / 2;
    crop.y = (height - crop.height) / 3;
    return crop;
}

PicturePtr Renderer::thumb(const std::string &address)
{
    if (const auto found = thumbs.find(address); found != thumbs.end())
        return found->second;
    if (address.empty())
        return nullptr;
    PicturePtr picture = Thumb ? Thumb(address) : nullptr;
    if (!picture && Load)
        picture = Load(address);
    // Stops empty pictures before the crop. Failures are not cached, so the next call asks the
    // callbacks again.
    if (!picture || picture->width <= 0 || picture->height <= 0)
        return nullptr;
    const Layout &l = layout();
    const Crop crop = thumbCrop(picture->width, picture->height, l.thumbWidth, l.thumbHeight);
    auto made = std::make_shared<const imgcache::Image>(imgcache::scaleCatmullRom(
        imgcache::cropped(*picture, crop.x, crop.y, crop.width, crop.height), l.thumbWidth, l.thumbHeight));
    // Clearing drops only the cache's share; pictures that callers still hold stay valid.
    if (thumbs.size() > kMaxThumbs)
        thumbs.clear();
    thumbs.emplace(address, made);
    return made;
}

}  // namespace newsleaf::ui
