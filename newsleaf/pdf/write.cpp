/*
 * Turns an article into PDF bytes: fonts are loaded, the layout made, the file built in memory.
 * The output is called once, after all of that succeeded, so a failure before it leaves nothing
 * half written.
 */
#include "newsleaf/pdf/emit.h"
#include "newsleaf/pdf/pdf.h"

namespace newsleaf::pdf {

vesk::base::Result<int> Write(const Output &output, const Article &article, double pageWidth, double pageHeight,
                              const PictureSource &pictures)
{
    const Geometry geometry = Geometry::of(pageWidth, pageHeight);
    auto fonts = Fonts::load();
    if (!fonts)
        return std::move(fonts).error();
    const Laid laid = layOut(article, geometry, *fonts, pictures);
    auto bytes = emit(laid, geometry, *fonts, article.Title, std::chrono::system_clock::now());
    if (!bytes)
        return std::move(bytes).error();
    if (auto written = output(*bytes); !written)
        return written.error();
    return static_cast<int>(laid.pages.size());
}

}  // namespace newsleaf::pdf
