// Saving an article as a PDF into the document store (or the data folder
// without one), and the saved list: reopening saved articles offline and
// removing them.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "newsleaf/app/news_app.h"
#include "newsleaf/base/atomic_write.h"
#include "newsleaf/library/library.h"
#include "newsleaf/pdf/pdf.h"
#include "newsleaf/ui/layout.h"
#include "veskmail/base/quote.h"

namespace newsleaf::app {
namespace {

// Handed to the library with each save, so the PDFs gather in one folder of this name instead of
// getting a folder each.
constexpr const char *kStoreFolder = "News Leaf";
constexpr std::size_t kLongestStoreTitle = 120;
// The space at the end separates the note from the line about other sources; storyBody trims it
// off when that line is empty.
constexpr const char *kSummaryOnlyNote = "Only the feed's summary could be saved; the full article was not available. ";

// The first n code points followed by "…" when the text is longer.
std::string cutTitle(const std::string &title, std::size_t n)
{
    // at is a byte offset and count a number of code points, so a cut never splits a character.
    // With n = 120 and 129 x's plus "é", count reaches 120 at byte 120 and the result is 120 x's
    // and the ellipsis. A text of exactly n code points ends the loop first and comes back whole.
    std::size_t at = 0;
    for (std::size_t count = 0; at < title.size(); ++count) {
        if (count == n)
            return title.substr(0, at) + "…";
        at += vesk::base::decodeRune(title, at).length;
    }
    return title;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // For blank text both searches give npos, and substr would throw with that as its start.
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "Dec 17, 2026" in the zone of the time.
std::string savedDate(ui::ZonedTime time)
{
    // The offset is added before rounding down to days, so the date is that of the local wall
    // clock: 23:30 UTC at +1 hour already counts as the next day.
    const auto local = date::floor<date::days>(time.at + time.offset);
    const date::year_month_day day{local};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return fmt::format("{} {}, {}", months[unsigned(day.month()) - 1], unsigned(day.day()), int(day.year()));
}

// The PDF writer's zone: the configured one, else the device's own.
const date::time_zone *zoneOrLocal(const date::time_zone *loc)
{
    if (loc)
        return loc;
    // current_zone throws when the device's zone cannot be determined. The save then goes on with
    // a null zone instead of ending in an exception.
    try {
        return date::current_zone();
    } catch (const std::exception &) {
        return nullptr;
    }
}

}  // namespace

// What storyBody picks for writePDF. The blocks and the note go into both the PDF and the saved
// entry, so a reopened article shows what was printed.
struct NewsApp::PdfContents {
    std::vector<article::Block> blocks;
    std::string source;
    std::string note;
};

// Uses the full text when there is one, otherwise the thumbnail and the summary with a note saying
// so. Without any of these the blocks stay empty.
NewsApp::PdfContents NewsApp::storyBody(const Story &story) const
{
    PdfContents contents;
    contents.source = story.BodySource.empty() ? story.Source : story.BodySource;
    const std::string others = othersLine(story, contents.source);
    if (!story.Body.empty()) {
        contents.blocks = story.Body;
        contents.note = others;
        return contents;
    }
    if (!story.Thumb.empty())
        contents.blocks.push_back({false, story.Thumb, ""});
    if (!story.Summary.empty())
        contents.blocks.push_back({false, "", story.Summary});
    contents.note = trimmed(kSummaryOnlyNote + others);
    return contents;
}

// Lays out the PDF in memory, stores it, and returns the entry for the saved list without touching
// that list. savePDF calls it with a copy of the story and without mu_, so a slow save does not
// hold up the screen.
vesk::base::Result<SavedEntry> NewsApp::writePDF(const Story &story, bool small)
{
    PdfContents contents = storyBody(story);
    // Starts with the first reference's link and moves to the one whose source supplied the text.
    // If several match, the last wins.
    std::string link = story.link();
    for (const auto &ref : story.Refs)
        if (ref.Source == contents.source)
            link = ref.Link;
    const Time savedAt = now();
    const double width = small ? pdf::kSmallPageWidth : pdf::kPageWidth;
    const double height = small ? pdf::kSmallPageHeight : pdf::kPageHeight;
    const date::time_zone *zone = zoneOrLocal(cfg_.Loc);

    const pdf::PictureSource pictures = [this](const std::string &address) -> std::optional<pdf::Picture> {
        // Pictures come from the cache only; nothing is fetched here. A file that is absent, too
        // short or not starting with the JPEG marker FF D8 is reported as no picture. The casts
        // matter where char is signed, as 0xFF would otherwise compare as -1.
        auto bytes = readWholeFile(cache_.imgPath(address));
        if (!bytes || bytes->size() < 3 || (unsigned char)(*bytes)[0] != 0xFF || (unsigned char)(*bytes)[1] != 0xD8)
            return std::nullopt;
        const auto size = imgcache::headerSize(*bytes);
        if (!size)
            return std::nullopt;
        return pdf::Picture{std::move(*bytes), size->width, size->height};
    };
    const pdf::Article article{story.Title, contents.source, link, {story.Published, zone}, {savedAt, zone},
                               contents.blocks, contents.note};

    std::string bytes;
    // Only the name in the store is cut; the PDF and the entry keep the full title.
    const std::string title = cutTitle(story.Title, kLongestStoreTitle);
    // One save at a time writes: the writer's fonts are shared, and
    // overlapping saves must not each make the store's folder.
    std::lock_guard pdfLock(pdfMu_);
    {
        auto pages = pdf::Write(
            [&bytes](std::string_view written) -> vesk::base::Result<void> {
                // The view is copied because it is used after Write has returned. assign replaces
                // earlier content, so the whole document has to arrive in one call.
                bytes.assign(written);
                return {};
            },
            article, width, height, pictures);
        if (!pages)
            return std::move(pages).error();
        // The ID stays empty until one of the branches below has stored the file. Each failure
        // returns before the entry does, so no entry exists without its PDF.
        SavedEntry entry{"", story.Title, contents.source, link, story.Published, savedAt, contents.blocks,
                         contents.note, *pages};
        if (!cfg_.LibraryDir.empty()) {
            auto added = library::Lib(cfg_.LibraryDir).AddPDFToFolder(kStoreFolder, title, bytes, *pages);
            if (!added.status)
                return std::move(added.status).error();
            entry.ID = added.id;
        } else {
            entry.ID = library::NewID();
            const std::string folder = cfg_.DataDir + "/pdf";
            // EEXIST is the usual answer from the second save on. mkdir makes only the last folder
            // of the path, so DataDir has to exist.
            if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
                return vesk::base::Error::other(fmt::format("Could not create {}: {}.", folder, std::strerror(errno)));
            if (auto written = writeFileAtomically(folder + "/" + entry.ID + ".pdf", bytes, 0644); !written)
                return std::move(written).error();
        }
        return entry;
    }
}

// One button with two meanings: it removes an article opened from the saved list, and saves one
// opened from the front page. It takes no lock itself, though savePDF changes the same members
// under mu_, so the caller has to hold it.
void NewsApp::articleTap(const vesk::base::Context &context)
{
    if (fromSaved_) {
        for (auto it = saved_.begin(); it != saved_.end(); ++it) {
            if (it->ID == curSaved_) {
                // erase invalidates the iterator, so the loop must end here.
                saved_.erase(it);
                break;
            }
        }
        storeSaved();
        inArt_ = false;
        doc_.reset();
        inSaved_ = true;
        draw();
        return;
    }
    if (saving_.count(cur_) || !find(cur_))
        return;
    for (const auto &entry : saved_)
        if (entry.Link == cur_)
            return;
    // Marked before the task starts, so a second tap finds the link and returns. savePDF takes the
    // mark away again.
    saving_.insert(cur_);
    draw();
    // The link is captured by value, because cur_ may name another article by the time the task
    // runs.
    tasks_.start(Tasks::Kind::Save, [this, context, link = cur_] { savePDF(context, link); });
}

// Takes mu_ only for short steps and lets it go while the text is fetched and the PDF written.
void NewsApp::savePDF(const vesk::base::Context &context, const std::string &link)
{
    bool needsText = false;
    {
        Lock lock(mu_);
        const Story *story = find(link);
        needsText = story && story->Body.empty();
    }
    if (needsText)
        fetchBody(context, link);
    Story copy;
    bool small = false;
    {
        // The story is looked up afresh, since it may have changed or gone while the lock was
        // free. If the fetch brought no text, the copy still has an empty Body and storyBody falls
        // back to the summary.
        Lock lock(mu_);
        small = ui::layout().Small;
        const Story *story = find(link);
        if (!story) {
            saving_.erase(link);
            return;
        }
        copy = *story;
    }
    auto entry = writePDF(copy, small);

    Lock lock(mu_);
    saving_.erase(link);
    if (!entry) {
        status_ = "Could not save PDF: " + entry.error().message();
    } else {
        // Newest first.
        saved_.insert(saved_.begin(), std::move(entry).value());
        storeSaved();
        libChanged_ += 1;
        justSaved_ = link;
        status_ = libChanged_ == 1 ? fmt::format("{} PDF saved — in My Files after EXIT", libChanged_)
                                   : fmt::format("{} PDFs saved — in My Files after EXIT", libChanged_);
    }
    // Redraws only if this article or the front page is showing, so a finished save does not
    // disturb another article or the saved list.
    if ((inArt_ && !fromSaved_ && cur_ == link) || (!inArt_ && !inSaved_))
        draw();
}

// Keeps the order of saved_, which savedTap relies on when it turns a row back into an entry.
std::vector<ui::SavedItem> NewsApp::savedView() const
{
    std::vector<ui::SavedItem> items;
    for (const auto &entry : saved_)
        items.push_back({entry.Title, entry.Source, entry.Published, zoned(entry.SavedAt), entry.Pages});
    return items;
}

void NewsApp::savedTap(int x, int y)
{
    if (ui::layout().BackRect.In(x, y)) {
        inSaved_ = false;
        draw();
        turned();
        return;
    }
    if (savedLay_.Prev.In(x, y)) {
        page(-1);
        return;
    }
    if (savedLay_.Next.In(x, y)) {
        page(+1);
        return;
    }
    // Rows holds the rectangles on the page and Index the matching positions in saved_; the
    // shorter one sets the bound.
    for (std::size_t row = 0; row < savedLay_.Rows.size() && row < savedLay_.Index.size(); ++row) {
        if (!savedLay_.Rows[row].In(x, y))
            continue;
        const int index = savedLay_.Index[row];
        if (index < 0 || std::size_t(index) >= saved_.size())
            return;
        const SavedEntry &entry = saved_[std::size_t(index)];
        const std::string byline = entry.Source + kBylineSeparator + "saved " + savedDate(zoned(entry.SavedAt));
        // Built from the stored blocks alone, so reopening needs no network.
        doc_ = r_->NewDoc(entry.Title, entry.Source, byline, entry.Body, entry.Note);
        inArt_ = true;
        // Turns the action button into REMOVE; articleTap then finds the entry by curSaved_, while
        // cur_ is cleared because no story of the brief is open.
        fromSaved_ = true;
        inSaved_ = false;
        curSaved_ = entry.ID;
        cur_.clear();
        docPage_ = 0;
        draw();
        turned();
        return;
    }
}

}  // namespace newsleaf::app
