// The front page: masthead, top-bar buttons, the date line with the
// refresh state, and the stories in screens of perScreen rows.
#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "newsleaf/ui/front_page_text.h"
#include "newsleaf/ui/renderer.h"

namespace newsleaf::ui {
namespace {

// Draws one screen of the story list and returns with it the rectangles of its buttons and rows,
// so that a tap can be matched to what was drawn. List places the top buttons first, because they
// decide how much room the date line has. It then measures every story into a StoryGeometry, whose
// thumbnail is null when there is no picture, and draws only the rows of the requested page before
// pager adds the foot. The helpers in internal shorten text to a width in pixels.
struct StoryGeometry {
    std::vector<std::string> headline;
    std::vector<std::string> summary;
    int height = 0;
    PicturePtr thumbnail;
};

// The caller keeps count within refs.size(); nothing here checks it.
std::string joined(const std::vector<rank::Ref> &refs, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += " · ";
        out += refs[i].Source;
    }
    return out;
}

}  // namespace

namespace internal {

// Gives up the least important text first: the "updated" part goes, then the status is cut, and
// the day always stays. With room 600, gap 40, a full line of 420 and a status of 200, the 660
// needed is too much; a day of 250 then leaves 310, and the status stays whole. A zero updated
// time leaves that part out from the start.
DateLine dateLine(Face &face, const std::string &day, Time updated, Time now, std::string status, int room,
                  int statusGap)
{
    DateLine out{updated == Time{} ? day : day + "  ·  updated " + Ago(updated, now), std::move(status)};
    if (out.status.empty())
        return out;
    if (room < face.width(out.line) + face.width(out.status) + statusGap)
        out.line = day;
    const int left = room - face.width(out.line) - statusGap;
    if (left < face.width(out.status)) {
        const auto lines = wrap(face, out.status, left, 1);
        out.status = lines.empty() ? std::string() : lines.front();
    }
    return out;
}

// The offline note is added only if it fits beside all the names, so no outlet is dropped to make
// room for it. Otherwise names go from the end, as in "A · B …  —  3h ago" for three outlets. The
// last name is never dropped, so a long one can still exceed room.
std::string sourceLine(Face &face, const std::vector<rank::Ref> &refs, const std::string &ago, bool offline,
                       int room)
{
    std::size_t names = refs.size();
    std::string line = joined(refs, names) + "  —  " + ago;
    if (offline && face.width(line + "  —  saved for offline") <= room)
        line += "  —  saved for offline";
    while (face.width(line) > room && names > 1) {
        --names;
        line = joined(refs, names) + " …  —  " + ago;
    }
    return line;
}

std::string badge(std::size_t refs, bool narrow) { return fmt::format("{} {}", refs, narrow ? "SRC" : "SOURCES"); }

}  // namespace internal

// Here page counts from 0 and must already be in range. A button that does not apply is not drawn,
// and its rectangle is returned as default-constructed.
std::pair<Rect, Rect> Renderer::pager(Image &image, int page, int pages)
{
    const Layout &l = layout();
    const std::string counter = fmt::format("Page {} of {}", page + 1, pages);
    text(image, date, Grey, (l.Width - date.width(counter)) / 2, l.Height - scaled(50) - scaled(28), counter);
    const int top = l.Height - scaled(136), bottom = l.Height - scaled(50);
    const int width = l.Narrow ? 200 : scaled(250);
    Rect prev, next;
    if (page > 0) {
        prev = {l.margin, top, l.margin + width, bottom};
        button(image, prev, "< PREV", false);
    }
    if (page < pages - 1) {
        next = {l.Width - l.margin - width, top, l.Width - l.margin, bottom};
        button(image, next, "NEXT >", false);
    }
    return {prev, next};
}

// Rows and Index are filled in step: the row at Rows[i] shows stories[Index[i]], counted over the
// whole list and not the page. The offline flags are matched to stories by the same position.
std::pair<Image, ListLayout> Renderer::List(const std::vector<rank::Story> &stories, int page, Time updated,
                                            ZonedTime now, std::string_view status, bool loading, int rotate,
                                            int updates, const std::vector<bool> &offline)
{
    const Layout &l = layout();
    Image image(l.Width, l.Height);
    ListLayout out;
    fill(image, 0, 0, l.Width, l.Height, White);

    text(image, l.Narrow ? mastSmall : mast, Black, l.margin - scaled(4), scaled(160), "NEWS LEAF");

    // First button row, right to left.
    const int gap = l.Narrow ? 14 : scaled(30);
    int top = scaled(84), bottom = scaled(170);
    int width = l.Narrow ? 170 : scaled(270);
    out.Refresh = {l.Width - l.margin - width, top, l.Width - l.margin, bottom};
    button(image, out.Refresh, loading ? "LOADING..." : "REFRESH", loading);
    width = l.Narrow ? 100 : scaled(180);
    out.Exit = {out.Refresh.X0 - gap - width, top, out.Refresh.X0 - gap, bottom};
    button(image, out.Exit, "EXIT", false);
    width = l.Narrow ? 120 : scaled(200);
    out.Saved = {out.Exit.X0 - gap - width, top, out.Exit.X0 - gap, bottom};
    button(image, out.Saved, "SAVED", false);

    // Second row.
    top = scaled(190);
    bottom = scaled(244);
    width = l.Narrow ? 130 : scaled(190);
    out.Rotate = {l.Width - l.margin - width, top, l.Width - l.margin, bottom};
    button(image, out.Rotate, rotate == kLocked ? "LOCKED" : rotate == kLock ? "LOCK" : "ROTATE", rotate == kLocked);
    // Follows the left edge of the last button drawn, so the date line gains the space when
    // UPDATES is hidden.
    int leftmost = out.Rotate.X0;
    if (updates != kNoUpdates) {
        width = l.Narrow ? 150 : scaled(230);
        out.Updates = {out.Rotate.X0 - gap - width, top, out.Rotate.X0 - gap, bottom};
        button(image, out.Updates, updates == kUpdateReady ? "UPDATE" : "UPDATES", updates == kUpdateReady);
        leftmost = out.Updates.X0;
    }
    const int reach = leftmost - gap;

    // Date line, and the status in red at its right end.
    const std::string day = l.Narrow ? shortDate(now) : longDate(now);
    // The status is cleaned before it is measured, so that the widths compared belong to the text
    // to be shown.
    const internal::DateLine line =
        internal::dateLine(date, day, updated, now.at, clean(status), reach - l.margin, scaled(40));
    text(image, date, Grey, l.margin, scaled(228), line.line);
    if (!line.status.empty()) {
        const std::string shown = clean(line.status);
        text(image, date, Red, reach - date.width(shown), scaled(228), shown);
    }
    fill(image, l.margin, scaled(254), l.Width - l.margin, scaled(260), Black);

    // An empty list must leave here: Pages would come out as 0, and the clamp below would get the
    // invalid range 0 to -1. The top buttons are already in out, while the rows and pager buttons
    // stay unset.
    if (stories.empty()) {
        const std::string_view message =
            loading ? "Fetching the world's headlines..." : "No stories yet. Tap REFRESH while on Wi-Fi.";
        text(image, sum, Grey, (l.Width - sum.width(message)) / 2, l.Height / 2, message);
        return {std::move(image), std::move(out)};
    }

    std::vector<StoryGeometry> geometry(stories.size());
    for (std::size_t k = 0; k < stories.size(); ++k) {
        const rank::Story &story = stories[k];
        StoryGeometry &g = geometry[k];
        // Fetched before wrapping, because a thumbnail narrows the text column. This runs for
        // stories on other pages too.
        g.thumbnail = thumb(story.Thumb);
        int textWidth = l.Width - l.margin - l.textLeft;
        if (g.thumbnail)
            textWidth -= l.thumbGap + l.thumbWidth;
        g.headline = wrap(head, clean(story.Title), textWidth, l.headLines);
        if (!story.Summary.empty()) {
            // Summary lines that fit between the headline and the source line, using the same
            // steps as the drawing below; change both together. With a row height of 320, two
            // headline lines and a scale of 1, 320 - 30 - 120 - 8 - 66 leaves 96, which is two
            // lines of 48.
            const int count = (l.rowHeight - scaled(30) - scaled(60) * int(g.headline.size()) - scaled(8) -
                               scaled(66)) /
                              scaled(48);
            if (count > 0)
                g.summary = wrap(sum, clean(story.Summary), textWidth, count);
        }
        g.height = l.rowHeight;
    }

    const int count = int(stories.size());
    // Rounds up so that a part-filled last page counts: 50 stories at 6 a screen give 55 / 6 = 9
    // pages.
    out.Pages = (count + l.perScreen - 1) / l.perScreen;
    // A page past the end, for instance after the list has shrunk, shows the last one.
    page = std::clamp(page, 0, out.Pages - 1);
    int y = l.listTop;
    for (int k = page * l.perScreen; k < std::min(count, (page + 1) * l.perScreen); ++k) {
        const rank::Story &story = stories[std::size_t(k)];
        const StoryGeometry &g = geometry[std::size_t(k)];
        out.Rows.push_back({0, y, l.Width, y + g.height});
        out.Index.push_back(k);
        // Kept because y moves down with the text; the next row starts from here, however many
        // lines this one used.
        const int rowBottom = y + g.height;
        // Right limit of the source line, moved left when a thumbnail takes the edge.
        int xr = l.Width - l.margin;
        if (g.thumbnail) {
            const int x = l.Width - l.margin - l.thumbWidth;
            paste(image, *g.thumbnail, x, y + scaled(36));
            xr = x - l.thumbGap;
        }
        // Numbers run on across pages and are aligned at their right edge, so 9 and 10 end at the
        // same column.
        const std::string number = std::to_string(k + 1);
        text(image, num, Red, l.margin + scaled(70) - num.width(number), y + scaled(82), number);

        y += scaled(30);
        for (const std::string &headline : g.headline) {
            text(image, head, Black, l.textLeft, y + scaled(46), headline);
            y += scaled(60);
        }
        y += scaled(8);
        for (const std::string &summary : g.summary) {
            text(image, sum, Grey, l.textLeft, y + scaled(35), summary);
            y += scaled(48);
        }

        // The source line starts at the text edge, or after the badge when several outlets carry
        // the story; its room shrinks to match.
        int x0 = l.textLeft;
        if (story.Refs.size() > 1) {
            const std::string count = internal::badge(story.Refs.size(), l.Narrow);
            const int right = l.textLeft + scaled(24) + metaB.width(count);
            fill(image, l.textLeft, y + scaled(10), right, y + scaled(46), Red);
            text(image, metaB, White, l.textLeft + scaled(12), y + scaled(37), count);
            x0 = right + scaled(18);
        }
        // offline may be shorter than stories, even empty; a story without a flag counts as not
        // saved.
        const bool saved = std::size_t(k) < offline.size() && offline[std::size_t(k)];
        text(image, meta, Grey, x0, y + scaled(37),
             internal::sourceLine(meta, story.Refs, Ago(story.Published, now.at), saved, xr - x0));

        // The rule takes the last pixel line inside the row, so it adds nothing to the height.
        fill(image, l.textLeft, rowBottom - 1, l.Width - l.margin, rowBottom, LightGrey);
        y = rowBottom;
    }
    // Uses the clamped page, so the counter and buttons agree with the rows drawn.
    std::tie(out.Prev, out.Next) = pager(image, page, out.Pages);
    return {std::move(image), std::move(out)};
}

}  // namespace newsleaf::ui
