// The list of saved articles, newest first, in screens with the front
// page's pager.
#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "newsleaf/ui/saved_list_text.h"

namespace newsleaf::ui {

namespace internal {

// The plural begins at 2; Saved asks for a count only when the list has items.
std::string articleCount(std::size_t count) { return fmt::format("{} article{}", count, count >= 2 ? "s" : ""); }

// A page count of 0 or less means unknown and leaves that part out.
std::string savedMeta(const SavedItem &item)
{
    std::string meta = item.Source + "  ·  saved " + monthDay(item.Saved);
    if (item.Pages == 1)
        meta += "  ·  1 page";
    else if (item.Pages > 1)
        meta += fmt::format("  ·  {} pages", item.Pages);
    return meta;
}

}  // namespace internal

// Draws one screen and records it for taps in the same pass: Rows[i] is the area of
// items[Index[i]], so both must be filled together.
std::pair<Image, SavedLayout> Renderer::Saved(const std::vector<SavedItem> &items, int page)
{
    const Layout &l = layout();
    Image image(l.Width, l.Height);
    SavedLayout out;
    fill(image, 0, 0, l.Width, l.Height, White);
    button(image, l.BackRect, "< BACK", false);
    text(image, head, Black, l.BackRect.X1 + (l.Narrow ? 24 : scaled(40)), scaled(124), "Saved");
    if (!items.empty()) {
        const std::string count = internal::articleCount(items.size());
        text(image, date, Grey, l.Width - l.margin - date.width(count), scaled(122), count);
    }
    fill(image, l.margin, scaled(184), l.Width - l.margin, scaled(187), Black);
    text(image, meta, Grey, l.margin, scaled(236),
         l.Narrow ? "PDFs are in My Files > News Leaf." : "Each one is a PDF in My Files > News Leaf.");

    // Has to return before the paging below: with no items Pages would become 0 and the clamp
    // would get an upper bound of -1, which is undefined.
    if (items.empty()) {
        constexpr std::string_view first = "Nothing saved yet.", second = "Open an article and tap SAVE PDF.";
        text(image, sum, Grey, (l.Width - sum.width(first)) / 2, l.Height / 2, first);
        text(image, sum, Grey, (l.Width - sum.width(second)) / 2, l.Height / 2 + scaled(60), second);
        return {std::move(image), std::move(out)};
    }

    // Room for two title lines whether or not both are used, so all rows are equally high: 110 + 2
    // * 60 = 230 at scale 1.
    const int rowHeight = scaled(110) + 2 * scaled(60);
    // On a 1620x2160 panel (2160 - 270 - 170) / 230 gives 7 rows. The minimum of 1 also keeps the
    // next division from dividing by zero.
    const int perScreen = std::max(1, (l.Height - scaled(270) - scaled(170)) / rowHeight);
    const int count = int(items.size());
    // Rounds up: 15 items at 7 a screen are (15 + 6) / 7 = 3 screens. A page out of range then
    // lands on the nearest real one, 9 becoming 2.
    out.Pages = (count + perScreen - 1) / perScreen;
    page = std::clamp(page, 0, out.Pages - 1);
    int y = scaled(270);
    for (int k = page * perScreen; k < std::min(count, (page + 1) * perScreen); ++k) {
        const SavedItem &item = items[std::size_t(k)];
        out.Rows.push_back({0, y, l.Width, y + rowHeight});
        out.Index.push_back(k);
        int line = y + scaled(30);
        for (const std::string &title : wrap(head, clean(item.Title), l.Width - 2 * l.margin, 2)) {
            text(image, head, Black, l.margin, line + scaled(46), title);
            line += scaled(60);
        }
        // Follows the last title line, so it sits one line higher under a short title while the
        // separator stays at the row's bottom.
        text(image, meta, Grey, l.margin, line + scaled(42), clean(internal::savedMeta(item)));
        fill(image, l.margin, y + rowHeight - 1, l.Width - l.margin, y + rowHeight, LightGrey);
        y += rowHeight;
    }
    std::tie(out.Prev, out.Next) = pager(image, page, out.Pages);
    return {std::move(image), std::move(out)};
}

}  // namespace newsleaf::ui
