#pragma once
// The reader's application object: the brief, the saved articles, the
// screen shown and its page, the rotation, and the sets that track running
// work, all under one state lock (mu_). Pictures have a lock of their own
// inside the picture cache, taken only within mu_ while drawing; the PDF
// writer's lock (pdfMu_) is never held together with mu_.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "newsleaf/app/app.h"
#include "newsleaf/app/state_files.h"
#include "newsleaf/app/tasks.h"
#include "newsleaf/imgcache/picture_cache.h"
#include "newsleaf/ui/renderer.h"

namespace newsleaf::app {

// The fixed wording of the screens and statuses.
inline constexpr const char *kFeedsUnreachable = "{} of {} feeds unreachable";
inline constexpr const char *kNoConnection = "No connection — check Wi-Fi";
inline constexpr const char *kOfflineBrief = "Offline — showing saved brief";
inline constexpr const char *kBylineSeparator = "  ·  ";
inline constexpr const char *kLoadingNote = "Loading the full article...";
inline constexpr const char *kFailedNote =
    "The full text could not be loaded — the tablet is offline or the site does not allow readers. Above is the "
    "summary from the feed. Tap BACK and open the story again to retry.";
inline constexpr const char *kSavedNotice = "PDF saved: in My Files > News Leaf after EXIT";

// "Also reported by ..." naming the story's other outlets, repeats
// included; empty when there are none.
std::string othersLine(const Story &story, const std::string &source);

// The article screen's action button.
struct ActionButton {
    std::string label;
    bool filled = false;
    std::string notice;
    bool operator==(const ActionButton &) const = default;
};

// What the application shows and holds, as tests look at it.
struct Snapshot {
    enum class Screen { List, Saved, Article } screen = Screen::List;
    std::vector<Story> stories;
    Time updated{};
    std::string status;
    bool loading = false;
    int listPage = 0, docPage = 0, savedPage = 0;
    int docPages = 0;
    std::string docText;  // every line of the open article, one a line
    std::string cur;
    ui::ListLayout lay;
    ui::SavedLayout savedLay;
    ui::Rect backRect, actionRect;  // of the layout at this moment
    std::optional<ActionButton> action;  // on the article screen
    int rot = 0, tabletRot = 0, turns = 0;
    bool native = false, locked = false;
    std::vector<SavedEntry> saved;
    std::set<std::string> failed;
};

class NewsApp final : public App {
public:
    NewsApp(Display &display, Config config);
    ~NewsApp() override;

    void Start(const vesk::base::Context &context) override;
    void Release(const vesk::base::Context &context, int x0, int y0, int x1, int y1) override;
    void DeviceRotation(int report, bool atStart) override;
    bool LibraryChanged() override;
    void Closing(const std::string &message) override;
    bool WaitForSaves(std::chrono::milliseconds timeout) override;
    bool WaitForTasks(std::chrono::milliseconds timeout) override;

    void Refresh(const vesk::base::Context &context);
    void Swipe(int dx);
    void Tap(const vesk::base::Context &context, int x, int y);
    // Fetches and keeps the text of the story with this link.
    void fetchBody(const vesk::base::Context &context, const std::string &link);

    Snapshot snapshot();

private:
    using Lock = std::unique_lock<std::mutex>;

    // All with mu_ held.
    Time now() const;
    ui::ZonedTime zoned(Time at) const;
    void draw();
    void present(const ui::Image &picture);
    ActionButton actionButton() const;
    void save();
    void loadSaved();
    void storeSaved();
    void loadSettings();
    void storeSettings();
    Story *find(const std::string &link);
    ui::Doc build(const Story &story);
    void open(const vesk::base::Context &context, int index);
    void page(int delta);
    void turned();
    void turnTo(int rotation);
    void toggleLock();
    void rotate();
    void applyRotation();
    void articleTap(const vesk::base::Context &context);
    void savedTap(int x, int y);
    std::vector<ui::SavedItem> savedView() const;

    // Without mu_.
    struct PdfContents;
    PdfContents storyBody(const Story &story) const;
    // small: the page size of the small panel.
    vesk::base::Result<SavedEntry> writePDF(const Story &story, bool small);
    void savePDF(const vesk::base::Context &context, const std::string &link);

    void refreshTask(const vesk::base::Context &context);

    Config cfg_;
    Display &d_;
    std::shared_ptr<const vesk::http::Client> client_;
    // The article column of the current layout, for pictures stored by
    // tasks that do not hold mu_ while the layout may turn.
    std::atomic<int> columnWidth_;
    imgcache::PictureCache cache_;
    std::unique_ptr<ui::Renderer> r_;

    std::mutex mu_;
    std::vector<Story> stories_;
    Time updated_{};
    std::string status_;
    bool loading_ = false;
    int listPage_ = 0;
    ui::ListLayout lay_;
    bool inArt_ = false;
    std::string cur_;
    std::optional<ui::Doc> doc_;
    int docPage_ = 0;
    int turns_ = 0;
    std::set<std::string> inflight_;
    std::set<std::string> failed_;
    bool inSaved_ = false;
    bool fromSaved_ = false;
    std::string curSaved_;
    std::vector<SavedEntry> saved_;
    int savedPage_ = 0;
    ui::SavedLayout savedLay_;
    std::set<std::string> saving_;
    std::string justSaved_;
    int libChanged_ = 0;
    std::mutex pdfMu_;
    int rot_ = 0;
    bool native_ = false;
    bool locked_ = false;
    int tabletRot_ = 0;

    // Last, so running tasks end before the state they use goes.
    Tasks tasks_;
};

}  // namespace newsleaf::app
