/*
 * Turns an article into pages of drawing operations with a cursor that runs down from the top
 * edge. layOut hands the parts to a Layouter in reading order; they append to the open page ops_
 * and move y_ on, and a part that would reach into the foot closes the page first. finish has to
 * come last, because the footers need the final page count. The Layouter holds geometry and fonts
 * by reference, so both must outlive it.
 */
#include "newsleaf/pdf/layout.h"

#include <date/date.h>
#include <date/tz.h>

#include <fmt/format.h>

#include "veskmail/base/quote.h"
#include "veskmail/base/text.h"

namespace newsleaf::pdf {
namespace {

// How one kind of paragraph is set, in points. The space before is dropped at the top of a page.
// keptAfter is room demanded below the last line but not used up, which keeps a heading from
// standing alone at the foot.
struct Style {
    int font;
    double size;
    double leading;
    double before;
    double keptAfter;
    Rgb colour;
};

// The masthead is placed directly by text, not by para, so its leading of 0 is not used.
constexpr Style kMasthead{kBold, 8, 0, 0, 0, kAccent};
constexpr Style kTitleSmall{kBold, 17, 21, 0, 30, kBlack};
constexpr Style kTitleLarge{kBold, 21, 26, 0, 30, kBlack};
constexpr Style kMeta{kRegular, 9, 13, 6, 20, kGrey};
constexpr Style kHeading{kBold, 12.5, 17, 12, 34, kBlack};
constexpr Style kText{kRegular, 11, 16, 7, 0, kBlack};
constexpr Style kCaption{kRegular, 8, 11, 0, 0, kGrey};
constexpr Style kNote{kItalic, 9.5, 14, 14, 0, kGrey};
constexpr Style kSavedLine{kRegular, 8, 11, 0, 0, kGrey};
constexpr double kFooterSize = 7.5;
constexpr double kPictureBefore = 10;

// An empty ops_ means the cursor is at the top of a page. The page checks test for that, so
// something too tall for the room left is still placed there instead of leaving a blank page
// behind.
class Layouter {
public:
    Layouter(const Geometry &g, Fonts &fonts) : g_(g), fonts_(fonts), y_(g.top) {}

    void masthead()
    {
        text(kMasthead, g_.margin, g_.top + 7, U"NEWS LEAF");
        y_ = g_.top + 18;
    }

    // Places line by line, so a long paragraph can run on to the next page. Text without words
    // gives no lines and leaves the cursor where it was.
    void para(const std::u32string &s, const Style &style)
    {
        const auto lines = wrap(s, fonts_[style.font], style.size, g_.text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const double before = i == 0 && !ops_.empty() ? style.before : 0;
            double room = before + style.leading;
            if (i + 1 == lines.size())
                room += style.keptAfter;
            // On the default page the limit is 679 - 56 = 623. A one-line heading asks for 12 + 17
            // + 34 = 63, so it stays if y_ is at most 560.
            if (g_.height - g_.bottom < y_ + room && !ops_.empty())
                newPage();
            // Asked again because newPage may just have emptied ops_, and then the space before is
            // dropped.
            if (!ops_.empty())
                y_ += before;
            // Half the spare leading goes above the line, then 0.82 of the size down to the
            // baseline: for kText 2.5 + 9.02 = 11.52 below y_.
            text(style, g_.margin, y_ + 0.82 * style.size + 0.5 * (style.leading - style.size), lines[i]);
            y_ += style.leading;
        }
    }

    // Needs no page check of its own: kMeta keeps 20 points free after its last line, and the rule
    // ends 9.6 below it.
    void shortRule()
    {
        y_ += 8;
        rect(g_.margin, y_, 48, 1.6, kAccent);
        y_ += 12;
    }

    // Width and height of the picture must be above zero, as both are divided by; layOut checks
    // this before calling.
    void picture(const Picture &p, const std::u32string &caption)
    {
        // A pixel counts 0.75 point, up to the text width, and the height is then held to half the
        // usable page. On the default page 300 by 2000 pixels first gives 225 by 1500, then 286.5
        // high and about 43 wide.
        double width = std::min(0.75 * p.W, g_.text);
        double height = width * p.H / p.W;
        const double half = (g_.height - g_.top - g_.bottom) / 2;
        if (height > half) {
            height = half;
            width = height * p.W / p.H;
        }
        // The caption is wrapped ahead of drawing so that picture and caption move to a new page
        // together. The check reserves 6 points where 4 are used, so para finds room for the
        // caption's lines.
        const std::size_t captionLines =
            caption.empty() ? 0 : wrap(caption, fonts_[kCaption.font], kCaption.size, g_.text).size();
        const double before = ops_.empty() ? 0 : kPictureBefore;
        if (g_.height - g_.bottom < y_ + before + height + 6 + 11.0 * captionLines && !ops_.empty())
            newPage();
        if (!ops_.empty())
            y_ += kPictureBefore;
        Op op;
        op.kind = 'i';
        op.x = g_.margin;
        op.y = y_;
        op.w = width;
        op.h = height;
        // Taken before the push_back, so it is the index the picture is about to get. A picture
        // used twice is stored twice.
        op.img = static_cast<int>(laid_.pictures.size());
        laid_.pictures.push_back(p);
        ops_.push_back(std::move(op));
        y_ += height + 4;
        if (!caption.empty())
            para(caption, kCaption);
        y_ += 4;
    }

    void closingRule()
    {
        y_ += 10;
        // The 40 points cover the gap of 8 and two 11-point lines of kSavedLine, so the rule is
        // not parted from a short source line.
        if (g_.height - g_.bottom < y_ + 40 && !ops_.empty())
            newPage();
        rect(g_.margin, y_, g_.text * 0.5, 0.5, kLightGrey);
        y_ += 8;
    }

    // Closes the open page, then adds two footer ops to the end of each page. It moves the result
    // out, so the Layouter is spent afterwards.
    Laid finish(const std::u32string &footerLeft)
    {
        if (!ops_.empty())
            newPage();
        const double baseline = g_.height - 0.45 * g_.bottom;
        const std::size_t count = laid_.pages.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::u32string label = toUtf32(fmt::format("{} / {}", i + 1, count));
            // Measured first so that the label ends at the right margin however many digits it
            // has.
            const double labelX = g_.width - g_.margin - fonts_[kRegular].width(label, kFooterSize);
            laid_.pages[i].push_back(textOp(kRegular, kFooterSize, g_.margin, baseline, footerLeft, kGrey));
            laid_.pages[i].push_back(textOp(kRegular, kFooterSize, labelX, baseline, label, kGrey));
        }
        return std::move(laid_);
    }

private:
    static Op textOp(int font, double size, double x, double y, std::u32string s, Rgb colour)
    {
        Op op;
        op.kind = 't';
        op.f = font;
        op.size = size;
        op.x = x;
        op.y = y;
        op.s = std::move(s);
        op.col = colour;
        return op;
    }
    void text(const Style &style, double x, double baseline, std::u32string s)
    {
        ops_.push_back(textOp(style.font, style.size, x, baseline, std::move(s), style.colour));
    }
    void rect(double x, double y, double w, double h, Rgb colour)
    {
        Op op;
        op.kind = 'r';
        op.x = x;
        op.y = y;
        op.w = w;
        op.h = h;
        op.col = colour;
        ops_.push_back(std::move(op));
    }
    void newPage()
    {
        laid_.pages.push_back(std::move(ops_));
        // A moved-from vector has no promised content, and the page checks rely on ops_ being
        // empty here.
        ops_.clear();
        y_ = g_.top;
    }

    const Geometry &g_;
    Fonts &fonts_;
    Laid laid_;
    Page ops_;
    double y_;
};

}  // namespace

// A width of 0 selects the default page, and the height passed with it is ignored. Below 400
// points the margins shrink: width 260 gives margin 20, top 24, bottom 44 and text 220.
Geometry Geometry::of(double pageWidth, double pageHeight)
{
    Geometry g;
    if (pageWidth == 0) {
        pageWidth = kPageWidth;
        pageHeight = kPageHeight;
    }
    g.width = pageWidth;
    g.height = pageHeight;
    const bool small = pageWidth < 400;
    g.margin = small ? 20 : 46;
    g.top = g.margin + 4;
    g.bottom = small ? g.margin + 24 : g.margin + 10;
    g.text = pageWidth - 2 * g.margin;
    return g;
}

std::u32string toUtf32(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    // Moves on by the length decodeRune reports, so the loop ends only if that is at least 1, for
    // malformed bytes too.
    for (std::size_t at = 0; at < text.size();) {
        const auto rune = vesk::base::decodeRune(text, at);
        out.push_back(rune.code);
        at += rune.length;
    }
    return out;
}

namespace {

// The length of the longest start of word not wider than maxWidth,
// at least one character; summed as Font::width sums, so the two agree.
std::size_t fitting(std::u32string_view word, Font &font, double size, double maxWidth)
{
    double sum = 0;
    std::size_t n = 0;
    for (; n < word.size(); ++n) {
        const double next = sum + font.glyph(word[n]).advance;
        // The first character is exempt, so the result is never 0 for a non-empty word and wrap's
        // cutting loop makes progress.
        if (n > 0 && next * size / 1000 > maxWidth)
            break;
        sum = next;
    }
    return n;
}

}  // namespace

std::vector<std::u32string> wrap(std::u32string_view text, Font &font, double size, double maxWidth)
{
    std::vector<std::u32string> lines;
    std::u32string line;
    // Does nothing on an empty line, so cutting a word at the start of a line adds no blank one.
    const auto closeLine = [&] {
        if (!line.empty())
            lines.push_back(std::move(line));
        line.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && vesk::base::isSpace(text[at]))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !vesk::base::isSpace(text[end]))
            ++end;
        std::u32string_view word = text.substr(at, end - at);
        at = end;
        // Only white space was left at the end of the text.
        if (word.empty())
            break;
        // Lengths of a word wider than the line, each on a line of its own;
        // found in one pass over the word, however long it is.
        for (;;) {
            const std::size_t n = fitting(word, font, size, maxWidth);
            // The width is tested as well because fitting returns 1 for a single character that is
            // too wide; that one gets its own line below. With room for four digits, ten digits
            // give 4 and 4, and the remaining 2 go on to be joined with the next word.
            if (n == word.size() && font.width(word, size) <= maxWidth)
                break;
            closeLine();
            lines.emplace_back(word.substr(0, n));
            word.remove_prefix(n);
            if (word.empty())
                break;
        }
        if (word.empty())
            continue;
        if (line.empty()) {
            line = word;
        } else if (std::u32string joined = line + U' ' + std::u32string(word); font.width(joined, size) <= maxWidth) {
            line = std::move(joined);
        } else {
            closeLine();
            line = word;
        }
    }
    closeLine();
    return lines;
}

std::string longDate(const When &when)
{
    static constexpr const char *kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
    // Rounds down, so times before 1970 also fall on the right day. Without a zone the date is
    // read in UTC.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when.At);
    date::local_seconds local{seconds.time_since_epoch()};
    if (when.Zone)
        local = when.Zone->to_local(seconds);
    const date::year_month_day day{std::chrono::floor<date::days>(local)};
    return fmt::format("{} {}, {:04}", kMonths[static_cast<unsigned>(day.month()) - 1],
                       static_cast<unsigned>(day.day()), static_cast<int>(day.year()));
}

Laid layOut(const Article &article, const Geometry &g, Fonts &fonts, const PictureSource &pictures)
{
    Layouter layout(g, fonts);
    layout.masthead();
    layout.para(toUtf32(article.Title), g.width < 400 ? kTitleSmall : kTitleLarge);
    std::string meta = article.Source;
    if (article.Published.known())
        meta += "  \u00b7  " + longDate(article.Published);
    layout.para(toUtf32(meta), kMeta);
    layout.shortRule();
    for (const article::Block &block : article.Blocks) {
        // A block with an image uses its Text as the caption, so when the picture cannot be had
        // the caption is left out with it.
        if (block.Image.empty()) {
            layout.para(toUtf32(block.Text), block.Heading ? kHeading : kText);
            continue;
        }
        if (!pictures)
            continue;
        const std::optional<Picture> picture = pictures(block.Image);
        if (picture && picture->W > 0 && picture->H > 0)
            layout.picture(*picture, toUtf32(block.Text));
    }
    if (!article.Note.empty())
        layout.para(toUtf32(article.Note), kNote);
    layout.closingRule();
    layout.para(toUtf32(article.Saved.known() ? "Saved " + longDate(article.Saved) + " from " + article.Link
                                              : "Source: " + article.Link),
                kSavedLine);
    // Footers are not wrapped, so the double blanks stay here, while para reduces those in the
    // meta line to one.
    return layout.finish(toUtf32("News Leaf  \u00b7  " + article.Source));
}

}  // namespace newsleaf::pdf
