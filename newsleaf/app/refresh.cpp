// Refreshing the brief from the news sources and fetching the text of its
// stories, two at a time within a refresh; opening a story.
#include <condition_variable>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "newsleaf/app/news_app.h"
#include "newsleaf/feeds/feeds.h"

namespace newsleaf::app {
namespace {

// Caps only the fetches of one refresh. A fetch begun by open() runs as a task of its own and
// takes no slot.
constexpr int kFetchesAtOnce = 2;

std::string joined(const std::vector<std::string> &names, const char *separator)
{
    std::string text;
    for (const auto &name : names) {
        if (!text.empty())
            text += separator;
        text += name;
    }
    return text;
}

}  // namespace

// loading_ is tested and set under one hold of mu_, so two quick calls start a single task;
// refreshTask clears it again. The list is redrawn only when it is the screen shown, so an open
// article is left alone.
void NewsApp::Refresh(const vesk::base::Context &context)
{
    Lock lock(mu_);
    if (loading_)
        return;
    loading_ = true;
    status_.clear();
    if (!inArt_ && !inSaved_)
        draw();
    tasks_.start(Tasks::Kind::Other, [this, context] { refreshTask(context); });
}

void NewsApp::refreshTask(const vesk::base::Context &context)
{
    // The feeds are read before mu_ is taken, so taps and drawing go on during the network wait.
    const feeds::FetchResult fetched = feeds::FetchAll(context, *client_, cfg_.Sources);

    Lock lock(mu_);
    loading_ = false;
    const bool gotItems = !fetched.items.empty();
    std::vector<std::string> missing;
    if (gotItems) {
        // Stories already held are moved aside by link, so one that is ranked again keeps its text
        // and thumbnail and is not fetched twice. The moved-from entries stay in stories_ only
        // until the clear below.
        std::map<std::string, Story> remembered;
        for (auto &story : stories_)
            remembered.emplace(story.link(), std::move(story));
        std::vector<std::string> order;
        for (const auto &source : cfg_.Sources)
            order.push_back(source.Name);
        const auto top = rank::Top(fetched.items, order, now(), cfg_.MaxAge, std::size_t(cfg_.Stories));
        stories_.clear();
        for (const auto &ranked : top) {
            Story story;
            // Only the ranked base part is assigned; Body, BodySource and Thumb stay empty unless
            // the earlier story supplies them.
            static_cast<rank::Story &>(story) = ranked;
            if (const auto old = remembered.find(story.link()); old != remembered.end()) {
                story.Body = std::move(old->second.Body);
                story.BodySource = std::move(old->second.BodySource);
                story.Thumb = std::move(old->second.Thumb);
            }
            stories_.push_back(std::move(story));
        }
        updated_ = now();
        listPage_ = 0;
        if (!fetched.errors.empty())
            status_ = fmt::format(kFeedsUnreachable, fetched.errors.size(), cfg_.Sources.size());
        // Saved now, before any text is fetched, so the new brief is on disk even if the fetches
        // are cut short.
        save();
        for (const auto &story : stories_)
            if (story.Body.empty())
                missing.push_back(story.link());
    } else {
        // With no items, stories_, updated_ and the stored file all stay as they were; only the
        // status changes.
        status_ = stories_.empty() ? kNoConnection : kOfflineBrief;
    }
    if (!inArt_ && !inSaved_)
        draw();
    // fetchBody locks mu_ itself, so holding it past this point would block the fetch threads for
    // good.
    lock.unlock();

    // The threads use these locals by reference, so every one of them must be joined before the
    // function returns.
    std::mutex slotsMu;
    std::condition_variable slotFreed;
    int running = 0;
    std::vector<std::thread> fetches;
    for (const auto &link : missing) {
        {
            std::unique_lock slots(slotsMu);
            slotFreed.wait(slots, [&] { return running < kFetchesAtOnce; });
            ++running;
        }
        // Looked at after the wait for a slot, since cancelling may happen during it; from then on
        // no further fetch starts.
        if (context.done()) {
            std::lock_guard slots(slotsMu);
            --running;
            break;
        }
        fetches.emplace_back([&, link] {
            fetchBody(context, link);
            std::lock_guard slots(slotsMu);
            --running;
            slotFreed.notify_all();
        });
    }
    for (auto &fetch : fetches)
        fetch.join();

    lock.lock();
    // Saved articles outlive the brief, so the pictures in their text are listed too. After a
    // refresh without items nothing is pruned.
    if (gotItems) {
        std::vector<std::string> kept;
        const auto keepBlocks = [&](const std::vector<article::Block> &blocks) {
            for (const auto &block : blocks)
                if (!block.Image.empty())
                    kept.push_back(block.Image);
        };
        for (const auto &story : stories_) {
            kept.push_back(story.Image);
            kept.push_back(story.Thumb);
            keepBlocks(story.Body);
        }
        for (const auto &entry : saved_)
            keepBlocks(entry.Body);
        cache_.prune(kept);
    }
    // The first save lacked the texts fetched since, so the brief is written a second time.
    if (!missing.empty()) {
        save();
        if (!inArt_ && !inSaved_)
            draw();
    }
}

// Works in three steps: claim the link under mu_, download without it, then store the result under
// it again. The claim in inflight_ lets the refresh and an opened story ask for the same link
// while only one of them fetches.
void NewsApp::fetchBody(const vesk::base::Context &context, const std::string &link)
{
    std::vector<rank::Ref> refs;
    std::string image;
    {
        Lock lock(mu_);
        const Story *story = find(link);
        if (!story || inflight_.count(link) || !story->Body.empty())
            return;
        inflight_.insert(link);
        // Copied because a refresh may replace stories_ once the lock is gone.
        refs = story->Refs;
        image = story->Image;
    }

    bool fetched = false;
    std::vector<article::Block> blocks;
    std::string bodySource;
    // References are tried in order and the first page that loads wins, even if its blocks are
    // dropped below.
    for (const auto &ref : refs) {
        auto page = article::Fetch(context, *client_, ref.Link, feeds::kUserAgent);
        if (page) {
            fetched = true;
            blocks = std::move(page).value();
            bodySource = ref.Source;
            break;
        }
    }
    std::vector<article::Block> kept;
    std::string thumb;
    for (auto &block : blocks) {
        if (!block.Image.empty()) {
            // A picture that cannot be stored takes its block out of the text; the first one
            // stored becomes the thumbnail.
            if (!cache_.store(context, block.Image))
                continue;
            if (thumb.empty())
                thumb = block.Image;
        }
        kept.push_back(std::move(block));
    }
    // Falls back to the story's own picture. It heads the text only if a page was fetched;
    // otherwise kept stays empty and the fetch still counts as failed.
    if (thumb.empty() && !image.empty() && cache_.store(context, image)) {
        thumb = image;
        if (fetched)
            kept.insert(kept.begin(), article::Block{false, image, ""});
    }

    Lock lock(mu_);
    inflight_.erase(link);
    // Looked up afresh, as the earlier pointer may be stale and the story may have left the brief.
    Story *story = find(link);
    if (story && !thumb.empty())
        story->Thumb = thumb;
    if (fetched && !kept.empty()) {
        if (story) {
            failed_.erase(link);
            story->Body = std::move(kept);
            story->BodySource = bodySource;
        }
    } else {
        failed_.insert(link);
    }
    // Rebuilds the document only if this story is still open from the list, so the loading note
    // gives way to the text or the failure note. The page count may change, hence page 0.
    if (inArt_ && !fromSaved_ && cur_ == link && story) {
        doc_ = build(*story);
        docPage_ = 0;
        draw();
    }
}

std::string othersLine(const Story &story, const std::string &source)
{
    std::vector<std::string> others;
    for (const auto &ref : story.Refs)
        if (ref.Source != source)
            others.push_back(ref.Source);
    return others.empty() ? "" : "Also reported by " + joined(others, ", ") + ".";
}

ui::Doc NewsApp::build(const Story &story)
{
    // Credits the outlet that gave the text, which may differ from the story's main source;
    // othersLine then names the rest.
    const std::string source = story.BodySource.empty() ? story.Source : story.BodySource;
    const std::string byline = source + kBylineSeparator + ui::Ago(story.Published, now());
    if (!story.Body.empty())
        return r_->NewDoc(story.Title, source, byline, story.Body, othersLine(story, source));
    std::vector<article::Block> blocks;
    if (!story.Thumb.empty())
        blocks.push_back({false, story.Thumb, ""});
    if (!story.Summary.empty())
        blocks.push_back({false, "", story.Summary});
    return r_->NewDoc(story.Title, source, byline, blocks, failed_.count(story.link()) ? kFailedNote : kLoadingNote);
}

void NewsApp::open(const vesk::base::Context &context, int index)
{
    if (index < 0 || std::size_t(index) >= stories_.size())
        return;
    const Story &story = stories_[std::size_t(index)];
    const std::string link = story.link();
    // Cleared before build(), which would otherwise show the failure note instead of the loading
    // note while the retry runs.
    failed_.erase(link);
    inArt_ = true;
    fromSaved_ = false;
    cur_ = link;
    docPage_ = 0;
    doc_ = build(story);
    draw();
    // A fetch already in flight updates the open document itself when it ends, since cur_ is set
    // above.
    if (story.Body.empty() && !inflight_.count(link))
        tasks_.start(Tasks::Kind::Other, [this, context, link] { fetchBody(context, link); });
}

}  // namespace newsleaf::app
