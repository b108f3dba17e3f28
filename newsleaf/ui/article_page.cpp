// An article laid out once into pages of lines, and one page of it drawn
// with its header, progress bar and hint.
#include <algorithm>

#include <fmt/format.h>

#include "newsleaf/ui/utf8.h"
#include "newsleaf/ui/renderer.h"

namespace newsleaf::ui {
namespace {

using Line = Doc::Line;

// Size in screen pixels at which a picture is drawn.
struct Shown {
    int width = 0, height = 0;
};

// Column wide at most, no taller than a share of the page, never more than
// twice the picture's own size.
Shown pictureSize(const imgcache::Image &picture, int columnWidth, int maxHeight)
{
    // The width must not be zero, as it divides; NewDoc filters such pictures out. With a 1360
    // column and a limit of 962, a 600 x 900 picture first becomes 1360 x 2040, then 641 x 962.
    // One of 200 x 100 first becomes 1360 x 680 and is then cut to 400 x 200.
    const long w = picture.width, h = picture.height;
    Shown shown{columnWidth, int(h * columnWidth / w)};
    if (shown.height > maxHeight)
        shown = {int(maxHeight * w / h), maxHeight};
    if (shown.width > 2 * w)
        shown = {int(2 * w), int(2 * h)};
    return shown;
}

// Fills pages greedily from top to bottom, moving the lines out of the input. Pages are never
// empty, and no lines give no pages.
std::vector<std::vector<Line>> paginate(std::vector<Line> lines, int top, int bottom)
{
    std::vector<std::vector<Line>> pages;
    std::vector<Line> current;
    int y = top;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line &line = lines[i];
        // What has to go on this page with it: the lines it keeps with,
        // up to two further on, four after a picture for its caption.
        int group = line.before + line.h;
        if (line.keep) {
            const std::size_t reach = line.img ? 4 : 2;
            // The first line that does not keep is still counted before the loop stops: a one-line
            // heading is measured together with the first line of its paragraph.
            for (std::size_t j = i + 1; j < lines.size() && j <= i + reach; ++j) {
                group += lines[j].before + lines[j].h;
                if (!lines[j].keep)
                    break;
            }
        }
        const bool keptWithPrevious = i > 0 && lines[i - 1].keep;
        // A new page starts when the group does not fit. A line kept with the one before skips
        // that test, since its group was measured at its head, and moves only if it would itself
        // cross the foot. An empty page takes any line, so one taller than the page gets a page to
        // itself and the loop still advances.
        if (!current.empty() &&
            ((y + group > bottom && !keptWithPrevious) || y + line.before + line.h > bottom)) {
            pages.push_back(std::move(current));
            current.clear();
            y = top;
        }
        // The gap above a line is dropped at the top of a page, only after the break was decided
        // with the gap included.
        if (current.empty())
            line.before = 0;
        y += line.before + line.h;
        current.push_back(std::move(line));
    }
    if (!current.empty())
        pages.push_back(std::move(current));
    return pages;
}

}  // namespace

// Lines are wrapped for the current layout and point at this renderer's faces. The Doc must
// therefore not be drawn after the renderer is gone, and has to be built again when the device or
// orientation changes.
Doc Renderer::NewDoc(std::string_view title, std::string_view source, std::string_view meta_,
                     const std::vector<article::Block> &blocks, std::string_view note_)
{
    const Layout &l = layout();
    const int cw = l.columnWidth();
    std::vector<Line> lines;
    for (std::string &t : wrap(artTitle, clean(title), cw, 0))
        lines.push_back({.text = std::move(t), .f = &artTitle, .col = Black, .h = scaled(82), .keep = true});
    lines.push_back({.text = clean(meta_), .f = &meta, .col = Grey, .before = scaled(18), .h = scaled(44), .keep = true});
    lines.push_back({.before = scaled(22), .h = scaled(24), .keep = true, .rule = true});

    // Whole-number percentage: 55% of 1750 is 962.
    const int maxHeight = (l.articleBottom - l.articleTop) * (l.Landscape ? 45 : 55) / 100;
    for (const article::Block &block : blocks) {
        if (!block.Image.empty()) {
            PicturePtr picture = Load ? Load(block.Image) : nullptr;
            // A picture that cannot be had, or has no size, is skipped together with its caption.
            // The test also shields pictureSize from dividing by zero.
            if (!picture || picture->width <= 0 || picture->height <= 0)
                continue;
            const Shown shown = pictureSize(*picture, cw, maxHeight);
            auto caption = wrap(meta, clean(block.Text), cw, 4);
            // The picture is drawn at the top of its line, so the extra height is space beneath
            // it. At 680 high the line takes 694 with a caption and 704 without. Keep is set only
            // when there is a caption to hold on to.
            lines.push_back({.before = scaled(34),
                             .h = scaled(14) + shown.height + (caption.empty() ? scaled(10) : 0),
                             .keep = !caption.empty(),
                             .img = std::move(picture),
                             .iw = shown.width,
                             .ih = shown.height});
            // All caption lines but the last keep with the next, which ends the group there. Four
            // lines at most match the reach that paginate allows a picture.
            for (std::size_t i = 0; i < caption.size(); ++i)
                lines.push_back({.text = std::move(caption[i]), .f = &meta, .col = Grey, .h = scaled(38),
                                 .keep = i + 1 < caption.size()});
            continue;
        }
        Face &face = block.Heading ? bodyHead : body;
        // Only the first wrapped line carries the gap above the block.
        bool first = true;
        for (std::string &t : wrap(face, clean(block.Text), cw, 0)) {
            lines.push_back({.text = std::move(t), .f = &face, .col = Black,
                             .before = first ? (block.Heading ? scaled(44) : scaled(26)) : 0, .h = scaled(62),
                             .keep = block.Heading});
            first = false;
        }
    }
    if (!note_.empty()) {
        bool first = true;
        for (std::string &t : wrap(note, clean(note_), cw, 0)) {
            lines.push_back({.text = std::move(t), .f = &note, .col = Grey, .before = first ? scaled(50) : 0,
                             .h = scaled(50)});
            first = false;
        }
    }
    Doc doc;
    doc.Source = std::string(source);
    doc.pages_ = paginate(std::move(lines), l.articleTop, l.articleBottom);
    return doc;
}

// Draws from the background up, so the white fill must come first. The layout in force has to be
// the one the Doc was built with, as the line heights are taken from the Doc.
Image Renderer::Article(const Doc &doc, int page, std::string_view label, bool filled, std::string_view notice)
{
    const Layout &l = layout();
    const int cw = l.columnWidth();
    Image image(l.Width, l.Height);
    fill(image, 0, 0, l.Width, l.Height, White);
    button(image, l.BackRect, "< BACK", false);
    // Without an action label, the outlet's name takes the button's place, set against the right
    // margin.
    if (!label.empty()) {
        button(image, l.ActionRect, label, filled);
    } else {
        const std::string outlet = internal::upper(clean(doc.Source));
        text(image, btn, Red, l.Width - l.margin - btn.width(outlet), scaled(118), outlet);
    }
    fill(image, l.margin, scaled(184), l.Width - l.margin, scaled(187), Black);

    const int pages = doc.Pages();
    if (page >= 0 && page < pages) {
        int y = l.articleTop;
        // Adds up gaps and heights just as paginate did, so each line lands where it was measured.
        for (const Line &line : doc.pages()[std::size_t(page)]) {
            y += line.before;
            if (line.img) {
                // A picture already at its shown width is copied as it is, without resampling.
                if (line.iw == line.img->width)
                    paste(image, *line.img, l.ArticleSide, y);
                else
                    paste(image, imgcache::scaleBilinear(*line.img, line.iw, line.ih), l.ArticleSide, y);
            } else if (line.rule) {
                fill(image, l.ArticleSide, y + line.h / 2, l.ArticleSide + scaled(160),
                     y + line.h / 2 + strokeWidth(), Red);
            } else if (line.f) {
                // The baseline sits three quarters down the line: 46 below the top of a body line
                // of 62.
                text(image, *line.f, line.col, l.ArticleSide, y + line.h * 3 / 4, line.text);
            }
            y += line.h;
        }
    }

    // A page outside the document still keeps its bar inside the column.
    const int done = std::clamp(cw * (page + 1) / std::max(pages, 1), 0, cw);
    // A thin track over the whole column with the thicker bar drawn on top. In a 1360 column, the
    // first of three pages fills 453.
    fill(image, l.ArticleSide, l.Height - scaled(124), l.Width - l.ArticleSide, l.Height - scaled(122), LightGrey);
    fill(image, l.ArticleSide, l.Height - scaled(126), l.ArticleSide + done, l.Height - scaled(120), Black);
    text(image, date, Grey, l.ArticleSide, l.Height - scaled(66), fmt::format("{} / {}", page + 1, pages));

    const int right = l.Width - l.ArticleSide, baseline = l.Height - scaled(68);
    // A notice takes the place of the hint, and shows even on a single page, where no hint is
    // drawn.
    if (!notice.empty()) {
        text(image, meta, Red, right - meta.width(notice), baseline, notice);
    } else if (pages > 1) {
        const std::string_view hint = page == pages - 1 ? "end of article"
                                      : l.Narrow        ? "tap right: next  ·  left: back"
                                                        : "tap right for next page, left for previous";
        text(image, meta, Grey, right - meta.width(hint), baseline, hint);
    }
    return image;
}

}  // namespace newsleaf::ui
