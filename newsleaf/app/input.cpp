// Gestures and orientation reports: swipes and taps on the screen drawn
// last, paging with a deep refresh every sixth screen change, and the
// rotation with its lock.
#include "newsleaf/app/duration_text.h"
#include "newsleaf/app/news_app.h"
#include "newsleaf/app/rotation.h"
#include "newsleaf/base/log.h"
#include "newsleaf/ui/layout.h"

namespace newsleaf::app {
namespace {

constexpr int kDeepRefreshEvery = 6;

}  // namespace

// Turns both panel points into screen points, then hands over to Swipe or Tap. The inner block
// ends the lock first, since both of those take mu_ themselves.
void NewsApp::Release(const vesk::base::Context &context, int x0, int y0, int x1, int y1)
{
    Point press, release;
    {
        Lock lock(mu_);
        const ui::Layout &l = ui::layout();
        press = panelToScreen({x0, y0}, rot_, l.DeviceWidth, l.DeviceHeight);
        release = panelToScreen({x1, y1}, rot_, l.DeviceWidth, l.DeviceHeight);
    }
    // Measured after the mapping, so a swipe is sideways as the reader sees it, however the panel
    // is held.
    const int dx = release.x - press.x, dy = release.y - press.y;
    if (isSwipe(dx, dy))
        Swipe(dx);
    else
        Tap(context, release.x, release.y);
}

void NewsApp::Swipe(int dx)
{
    Lock lock(mu_);
    // A finger moving left, with dx below zero, brings the next page.
    page(dx < 0 ? +1 : -1);
}

void NewsApp::Tap(const vesk::base::Context &context, int x, int y)
{
    // The screen is settled before any rectangle is tested, because lay_ keeps the front page's
    // buttons while another screen is shown.
    Lock lock(mu_);
    const ui::Layout &l = ui::layout();
    if (inArt_) {
        // In this band the left half goes back; the right half does nothing outside the action
        // button.
        const bool headerBand = y < ui::round(190 * l.Scale);
        if (l.BackRect.In(x, y) || (headerBand && x < l.Width / 2)) {
            inArt_ = false;
            doc_.reset();
            // Returns to the list the article was opened from.
            inSaved_ = fromSaved_;
            draw();
            turned();
        } else if (l.ActionRect.In(x, y)) {
            articleTap(context);
        } else if (!headerBand) {
            // The left third pages back, the rest forward.
            page(x < l.Width / 3 ? -1 : +1);
        }
        return;
    }
    if (inSaved_) {
        savedTap(x, y);
        return;
    }
    // Updates, OnExit and Refresh end the program or take mu_ themselves.
    if (lay_.Rotate.In(x, y)) {
        // Once the device reports its rotation this button locks it; until then it turns the
        // screen by hand.
        if (native_)
            toggleLock();
        else
            rotate();
    } else if (cfg_.Updates && lay_.Updates.In(x, y)) {
        lock.unlock();
        cfg_.Updates();
    } else if (lay_.Saved.In(x, y)) {
        inSaved_ = true;
        savedPage_ = 0;
        draw();
        turned();
    } else if (lay_.Exit.In(x, y)) {
        lock.unlock();
        if (cfg_.OnExit)
            cfg_.OnExit();
    } else if (lay_.Refresh.In(x, y)) {
        lock.unlock();
        Refresh(context);
    } else if (lay_.Prev.In(x, y)) {
        page(-1);
    } else if (lay_.Next.In(x, y)) {
        page(+1);
    } else {
        // Index gives the position in stories_ of the story shown in each row.
        for (std::size_t row = 0; row < lay_.Rows.size() && row < lay_.Index.size(); ++row) {
            if (lay_.Rows[row].In(x, y)) {
                open(context, lay_.Index[row]);
                break;
            }
        }
    }
}

// Moves the page counter of the screen in view. A step past either end returns before drawing and
// is not counted as a turn.
void NewsApp::page(int delta)
{
    int *current = &listPage_;
    int pages = lay_.Pages;
    if (inArt_) {
        if (!doc_)
            return;
        current = &docPage_;
        pages = doc_->Pages();
    } else if (inSaved_) {
        current = &savedPage_;
        pages = savedLay_.Pages;
    }
    const int next = *current + delta;
    if (next < 0 || next >= pages)
        return;
    *current = next;
    draw();
    turned();
}

// Called after draw(), so the deep refresh on turns 6, 12 and so on follows the new picture.
void NewsApp::turned()
{
    turns_ += 1;
    if (turns_ % kDeepRefreshEvery == 0)
        d_.DeepRefresh();
}

void NewsApp::DeviceRotation(int report, bool atStart)
{
    Lock lock(mu_);
    const int rotation = reportRotation(report, cfg_.FlipRotation);
    // Kept even while locked, so that unlocking can turn to the latest report.
    tabletRot_ = rotation;
    // An upright report at start does not show that the device reports turns, so the button stays
    // a rotate button.
    if (atStart && rotation == 0 && !native_)
        return;
    const bool wasNative = native_;
    native_ = true;
    if (locked_) {
        log::linef("locked: ignoring turn to rot {}", rotation);
        if (!wasNative)
            draw();
        return;
    }
    // A first report for the current rotation still goes on to redraw, because the button changes.
    if (rotation == rot_ && wasNative)
        return;
    turnTo(rotation);
}

// Leaves listPage_ alone; draw() brings it back into range if the turned layout has fewer screens.
void NewsApp::turnTo(int rotation)
{
    const auto started = std::chrono::steady_clock::now();
    rot_ = rotation;
    applyRotation();
    draw();
    d_.DeepRefresh();
    log::linef("turned to rot {}, redrawn in {}", rotation, durationText(std::chrono::steady_clock::now() - started));
}

void NewsApp::toggleLock()
{
    locked_ = !locked_;
    storeSettings();
    if (!locked_ && tabletRot_ != rot_)
        turnTo(tabletRot_);
    else
        draw();
}

void NewsApp::rotate()
{
    // Steps 0, 1, 3 and back to 0; the upside-down rotation 2 comes only from reports.
    rot_ = rot_ == 0 ? 1 : rot_ == 1 ? 3 : 0;
    storeSettings();
    applyRotation();
    listPage_ = 0;
    draw();
    d_.DeepRefresh();
}

void NewsApp::applyRotation()
{
    // Read before SetOrientation changes the layout. Going from 1 to 3 keeps the width, so the
    // renderer is not reset.
    const int width = ui::layout().Width;
    ui::SetOrientation(rot_ == 1 || rot_ == 3);
    columnWidth_ = ui::layout().columnWidth();
    if (ui::layout().Width != width && ui::layout().Small)
        r_->Reset();
}

}  // namespace newsleaf::app
