#pragma once
// Every screen of the reader drawn in software into a fresh picture of the
// current screen size (layout()): the front page, the saved list and the
// pages of an article. Pictures come only through the Load and Thumb
// callbacks, so the drawing itself reads no file and no network.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "newsleaf/article/article.h"
#include "newsleaf/imgcache/image.h"
#include "newsleaf/rank/rank.h"
#include "newsleaf/ui/canvas.h"
#include "newsleaf/ui/face.h"
#include "newsleaf/ui/layout.h"
#include "newsleaf/ui/text.h"

namespace newsleaf::ui {

using PicturePtr = std::shared_ptr<const imgcache::Image>;
// Picture address to decoded picture, or null when there is none.
using PictureSource = std::function<PicturePtr(const std::string &address)>;

// Where the front page just drawn has what a touch can hit; rectangles of
// elements not shown are all zeros.
struct ListLayout {
    int Pages = 1;
    std::vector<Rect> Rows;
    std::vector<int> Index;  // each row's position in the full story list
    Rect Refresh, Exit, Saved, Rotate, Updates, Prev, Next;
};

struct SavedItem {
    std::string Title;
    std::string Source;
    Time Published{};
    ZonedTime Saved;
    int Pages = 0;  // of its PDF; 0: not known
};

struct SavedLayout {
    int Pages = 1;
    std::vector<Rect> Rows;
    std::vector<int> Index;
    Rect Prev, Next;
};

// An article laid out once into pages for the screen size current when it
// was made.
class Doc {
public:
    struct Line {
        std::string text{};
        Face *f = nullptr;
        Color col{};
        int before = 0;
        int h = 0;
        bool keep = false;  // stays on the page of the line after it
        bool rule = false;
        PicturePtr img{};
        int iw = 0, ih = 0;
    };

    std::string Source;

    int Pages() const { return int(pages_.size()); }
    const std::vector<std::vector<Line>> &pages() const { return pages_; }

private:
    friend class Renderer;
    std::vector<std::vector<Line>> pages_;
};

// Front-page rotation button: ROTATE, LOCK, LOCKED.
enum RotateButton { kRotate = 0, kLock = 1, kLocked = 2 };
// Updates button: not shown, UPDATES, UPDATE (an update is ready).
enum UpdatesButton { kNoUpdates = 0, kUpdates = 1, kUpdateReady = 2 };

class Renderer {
public:
    // The faces are made at the Scale of the layout at this moment.
    Renderer();

    PictureSource Load;
    PictureSource Thumb;

    // Drops the finished thumbnails (their size follows Narrow).
    void Reset();

    // offline[k] is true when story k's full text is kept for reading
    // without a connection; missing entries count as false.
    std::pair<Image, ListLayout> List(const std::vector<rank::Story> &stories, int page, Time updated,
                                      ZonedTime now, std::string_view status, bool loading, int rotate,
                                      int updates, const std::vector<bool> &offline = {});
    std::pair<Image, SavedLayout> Saved(const std::vector<SavedItem> &items, int page);
    Doc NewDoc(std::string_view title, std::string_view source, std::string_view meta,
               const std::vector<article::Block> &blocks, std::string_view note);
    // An empty label shows the outlet instead of the action button; an
    // empty notice shows the reading hint.
    Image Article(const Doc &doc, int page, std::string_view label, bool filled, std::string_view notice);

    void text(Image &image, Face &face, Color color, int x, int y, std::string_view text);
    std::vector<std::string> wrap(Face &face, std::string_view text, int maxWidth, int maxLines);
    void button(Image &image, Rect rect, std::string_view label, bool filled);
    std::string clean(std::string_view text) const;
    // The finished thumbnail for a picture address, null when no picture is there.
    PicturePtr thumb(const std::string &address);
    // The page counter and paging buttons: (Prev, Next).
    std::pair<Rect, Rect> pager(Image &image, int page, int pages);

private:
    std::shared_ptr<FontLibrary> library_;
    Face glyphs;  // the coverage of Go Regular decides what can be shown

public:
    Face mast, mastSmall, date, head, sum, meta, metaB, btn, num, artTitle, body, bodyHead, note;

private:
    std::map<std::string, PicturePtr> thumbs;
};

std::unique_ptr<Renderer> NewRenderer();

struct Crop {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Crop &) const = default;
};
// The part of a width x height picture a thumbWidth x thumbHeight thumbnail
// shows: its aspect, centred across, a third of the spare height down.
Crop thumbCrop(int width, int height, int thumbWidth, int thumbHeight);

}  // namespace newsleaf::ui
