/*
 * Keeps the application's state and turns it into pictures and files. Start reads the stored
 * brief, saved list and settings, draws from them at once, and refreshes only if the brief is
 * empty or stale. draw() picks the screen from the article and saved-list flags and keeps the
 * layout it gets back, which the tap handling reads later. The drawing, loading and storing
 * helpers take no lock and rely on their caller holding mu_.
 */
#include "newsleaf/app/news_app.h"

#include <filesystem>

#include <date/tz.h>

#include "newsleaf/app/duration_text.h"
#include "newsleaf/app/rotation.h"
#include "newsleaf/base/log.h"
#include "newsleaf/ui/layout.h"

namespace newsleaf::app {
namespace {

constexpr auto kClientTimeout = std::chrono::seconds(25);
constexpr auto kSlowRedraw = std::chrono::milliseconds(700);

// Zero and empty stand for "not set", so a configuration cannot ask for 0 stories or an age limit
// of 0.
Config withDefaults(Config config)
{
    if (config.Stories == 0)
        config.Stories = 50;
    if (config.MaxAge.count() == 0)
        config.MaxAge = std::chrono::hours(36);
    if (config.Stale.count() == 0)
        config.Stale = std::chrono::minutes(30);
    if (!config.Now)
        config.Now = [] { return std::chrono::system_clock::now(); };
    if (!config.Client) {
        vesk::http::Limits limits;
        limits.timeout = kClientTimeout;
        config.Client = std::make_shared<vesk::http::Client>(limits);
    }
    return config;
}

}  // namespace

// cfg_ has to be ready before client_ and cache_, which are built from it. The cache gets a
// function for the column width rather than a number, because a rotation changes the width later.
NewsApp::NewsApp(Display &display, Config config)
    : cfg_(withDefaults(std::move(config))),
      d_(display),
      client_(cfg_.Client),
      columnWidth_(ui::layout().columnWidth()),
      cache_(cfg_.DataDir + "/img", *client_, [this] { return columnWidth_.load(); }),
      r_(ui::NewRenderer())
{
    r_->Load = [this](const std::string &address) { return cache_.picture(address); };
    r_->Thumb = [this](const std::string &address) { return cache_.thumbnail(address); };
}

NewsApp::~NewsApp() = default;

Time NewsApp::now() const { return cfg_.Now(); }

// The offset is taken for the given moment, so summer and winter times each get their own. Without
// a configured zone the system's local zone is used.
ui::ZonedTime NewsApp::zoned(Time at) const
{
    const auto secs = std::chrono::floor<std::chrono::seconds>(at);
    if (cfg_.Loc)
        return {at, cfg_.Loc->get_info(date::sys_seconds(secs.time_since_epoch())).offset};
    std::time_t t = secs.time_since_epoch().count();
    std::tm local{};
    localtime_r(&t, &local);
    return {at, std::chrono::seconds(local.tm_gmtoff)};
}

void NewsApp::Start(const vesk::base::Context &context)
{
    Lock lock(mu_);
    if (const auto text = readWholeFile(cfg_.DataDir + "/brief.json")) {
        if (auto brief = decodeBrief(*text)) {
            stories_ = std::move(brief->Stories);
            updated_ = brief->Updated;
        }
    }
    loadSaved();
    loadSettings();
    // With the default of 30 minutes, a brief 31 minutes old is refreshed and one of exactly 30 is
    // not.
    const bool stale = stories_.empty() || now() - updated_ > cfg_.Stale;
    // Drawn before the refresh, so the stored brief is readable meanwhile.
    draw();
    // Refresh takes mu_ itself.
    lock.unlock();
    if (stale)
        Refresh(context);
}

// The order decides: an article opened from the saved list offers removal even though it is also
// in saved_, and a save under way comes before a finished one.
ActionButton NewsApp::actionButton() const
{
    if (fromSaved_)
        return {"REMOVE", false, ""};
    if (saving_.count(cur_))
        return {"SAVING...", true, ""};
    for (const auto &entry : saved_) {
        if (entry.Link == cur_) {
            // Shown only for the article saved last, and only if a library folder is set.
            const bool notice = justSaved_ == cur_ && !cfg_.LibraryDir.empty();
            return {"SAVED", true, notice ? kSavedNotice : ""};
        }
    }
    return {"SAVE PDF", false, ""};
}

void NewsApp::draw()
{
    const auto started = std::chrono::steady_clock::now();
    ui::Image picture;
    if (inArt_ && doc_) {
        const ActionButton button = actionButton();
        picture = r_->Article(*doc_, docPage_, button.label, button.filled, button.notice);
    } else if (inSaved_) {
        auto [drawn, layout] = r_->Saved(savedView(), savedPage_);
        picture = std::move(drawn);
        savedLay_ = std::move(layout);
    } else {
        std::vector<rank::Story> shown(stories_.begin(), stories_.end());
        std::vector<bool> offline;
        // Runs parallel to shown: entry i is true when story i already has its text.
        for (const auto &story : stories_)
            offline.push_back(!story.Body.empty());
        // The lock comes first, since a locked application is native too.
        const int rotateButton = locked_ ? ui::kLocked : native_ ? ui::kLock : ui::kRotate;
        const int updatesButton = !cfg_.Updates                                ? ui::kNoUpdates
                                  : cfg_.UpdateReady && cfg_.UpdateReady() ? ui::kUpdateReady
                                                                             : ui::kUpdates;
        auto [drawn, layout] = r_->List(shown, listPage_, updated_, zoned(now()), status_, loading_, rotateButton,
                                        updatesButton, offline);
        picture = std::move(drawn);
        lay_ = std::move(layout);
        // A turn or a shorter brief can leave the page past the end: page 3 of four screens
        // becomes 2 when only three remain.
        if (listPage_ >= lay_.Pages)
            listPage_ = lay_.Pages - 1;
    }
    present(picture);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (elapsed > kSlowRedraw)
        log::linef("slow redraw: {}", durationText(elapsed));
}

void NewsApp::present(const ui::Image &picture)
{
    if (rot_ == 0) {
        d_.Present({picture.rgba, picture.width, picture.height});
        return;
    }
    // Turns the picture back to the panel's own orientation. A half turn keeps the size; a quarter
    // turn swaps the sides, so 1696 by 954 is presented as 954 by 1696.
    const auto turned = turnPicture(picture.rgba, picture.width, picture.height, rot_);
    if (rot_ == 2)
        d_.Present({turned, picture.width, picture.height});
    else
        d_.Present({turned, picture.height, picture.width});
}

// If encoding fails, the earlier file stays as it was.
void NewsApp::save()
{
    auto bytes = encodeBrief({updated_, stories_}, cfg_.Loc);
    if (!bytes)
        return;
    (void)replaceFile(cfg_.DataDir, "brief.json", *bytes);
}

// A missing or unreadable file leaves saved_ unchanged, which at start means empty.
void NewsApp::loadSaved()
{
    if (const auto text = readWholeFile(cfg_.DataDir + "/saved.json")) {
        if (auto saved = decodeSaved(*text))
            saved_ = std::move(saved).value();
    }
}

void NewsApp::storeSaved()
{
    auto bytes = encodeSaved(saved_, cfg_.Loc);
    if (!bytes)
        return;
    (void)replaceFile(cfg_.DataDir, "saved.json", *bytes);
}

void NewsApp::loadSettings()
{
    const std::string path = cfg_.DataDir + "/settings.json";
    std::optional<Settings> settings;
    if (const auto text = readWholeFile(path)) {
        if (auto decoded = decodeSettings(*text))
            settings = *decoded;
    }
    if (settings && settings->Locked) {
        locked_ = true;
        // Only a device that reports its rotation can be locked, so a stored lock implies it.
        native_ = true;
        rot_ = settings->Rotation;
    } else {
        std::error_code ignored;
        // A file that does not lock is dropped; a failure to remove it is ignored.
        std::filesystem::remove(path, ignored);
    }
    // Needed in both cases, so the layout fits rot_ before the first draw.
    applyRotation();
}

// Replaced whole like the other files: a kill while writing must not leave
// an empty file, which the next start would remove and so unlock the rotation.
void NewsApp::storeSettings()
{
    // Unlocked is stored as no file at all.
    if (locked_) {
        (void)replaceFile(cfg_.DataDir, "settings.json", encodeSettings({true, rot_}));
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(cfg_.DataDir + "/settings.json", ignored);
}

bool NewsApp::LibraryChanged()
{
    Lock lock(mu_);
    return libChanged_ >= 1 && !cfg_.LibraryDir.empty();
}

void NewsApp::Closing(const std::string &message)
{
    Lock lock(mu_);
    // Leaves the other screens, because only the front page shows the status line.
    inArt_ = false;
    inSaved_ = false;
    doc_.reset();
    status_ = message;
    draw();
}

// Takes no lock, so tasks that need mu_ can finish while the caller waits.
bool NewsApp::WaitForSaves(std::chrono::milliseconds timeout) { return tasks_.waitForSaves(timeout); }

bool NewsApp::WaitForTasks(std::chrono::milliseconds timeout) { return tasks_.waitForAll(timeout); }

// The pointer is good only while mu_ is held and stories_ is not changed; null means no story has
// that link.
Story *NewsApp::find(const std::string &link)
{
    for (auto &story : stories_)
        if (story.link() == link)
            return &story;
    return nullptr;
}

Snapshot NewsApp::snapshot()
{
    // Copied under one lock, so the fields all belong to the same moment.
    Lock lock(mu_);
    Snapshot s;
    // The same choice draw() makes, so the snapshot names the screen that is drawn.
    s.screen = inArt_ && doc_ ? Snapshot::Screen::Article : inSaved_ ? Snapshot::Screen::Saved : Snapshot::Screen::List;
    s.stories = stories_;
    s.updated = updated_;
    s.status = status_;
    s.loading = loading_;
    s.listPage = listPage_;
    s.docPage = docPage_;
    s.savedPage = savedPage_;
    s.docPages = doc_ ? doc_->Pages() : 0;
    if (doc_)
        for (const auto &page : doc_->pages())
            for (const auto &line : page)
                s.docText += line.text + "\n";
    s.cur = cur_;
    s.lay = lay_;
    s.savedLay = savedLay_;
    s.backRect = ui::layout().BackRect;
    s.actionRect = ui::layout().ActionRect;
    if (s.screen == Snapshot::Screen::Article)
        s.action = actionButton();
    s.rot = rot_;
    s.tabletRot = tabletRot_;
    s.turns = turns_;
    s.native = native_;
    s.locked = locked_;
    s.saved = saved_;
    s.failed = failed_;
    return s;
}

void SetDevice(int width, int height) { ui::SetDevice(width, height); }

void SetPerPage(int perPage)
{
    ui::SetPerPage(perPage);
    ui::SetOrientation(ui::layout().Landscape);
}

// Nothing is loaded or drawn until Start. The display is held by reference and must outlive the
// application.
std::unique_ptr<App> New(Display &display, Config config)
{
    return std::make_unique<NewsApp>(display, std::move(config));
}

}  // namespace newsleaf::app
