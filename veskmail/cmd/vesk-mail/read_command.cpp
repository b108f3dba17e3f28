// read and prefetch: stored messages decoded for reading, with their web
// pictures fetched into the message's picture cache.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/deadline.h"
#include "veskmail/cmd/vesk-mail/index_items.h"
#include "veskmail/msg/clean.h"
#include "veskmail/msg/decode.h"
#include "veskmail/pictures/pictures.h"

namespace vesk::mail {

using base::Json;

namespace {

// Answers two commands from messages already in the store. cmdRead decodes a message, marks it
// seen and replies at once with the pictures cached so far, then fetches the others on a second
// thread and sends fresh decodes as they arrive. cmdPrefetch fills the same cache ahead of time
// for the newest messages and replies with a count. Both rely on the decoder's lookup: a decode
// lists the URLs not cached yet, and a decode after the fetch finds their files.
constexpr auto kPictureLimit = std::chrono::seconds(40);
constexpr auto kUpdateEvery = std::chrono::milliseconds(1200);
constexpr auto kPrefetchLimit = std::chrono::seconds(150);
constexpr std::size_t kPrefetchMessages = 25;

// The decoder's picture lookup over one message's cache; it notes the
// URLs not cached yet.
msg::Fetch cacheLookup(const std::string &webFolder, std::vector<std::string> &missing) {
    // Both references must outlive the returned function; the callers use it only within one
    // ParseWeb call. Each lookup replaces the list of missing URLs instead of adding to it.
    return [&webFolder, &missing](const std::vector<std::string> &urls) {
        auto lookup = pictures::webImageCache(webFolder, urls);
        missing = std::move(lookup.missing);
        return std::move(lookup.cached);
    };
}

// A variable set to an empty value counts as unset, while "0" counts as set.
bool envSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

// Only the exact value "1" switches prefetch on by variable. No value switches it off while the
// marker file exists; the file's content doesn't matter.
bool prefetchOn(const store::Store &store) {
    const char *value = std::getenv("VESK_MAIL_PREFETCH");
    struct stat st{};
    return (value && std::string_view(value) == "1") || ::stat(store.path("prefetch-images").c_str(), &st) == 0;
}

Json readReply(const msg::Message &message, bool partial, bool loading, bool heavy) {
    return Json{{"ok", true}, {"message", message}, {"partial", partial}, {"loadingImages", loading}, {"heavy", heavy}};
}

}  // namespace

void cmdRead(Req &req, const Args &args) {
    const store::Store &store = req.store();
    const store::Account account = req.account(args.word(1));
    const std::string &box = args.word(2);
    const std::uint32_t uid = args.uid;
    const auto raw = store.message(box, account.id, uid);
    // fail() leaves the command by an exception, so raw can be dereferenced without a check from
    // here on.
    if (!raw)
        req.fail(base::Error::user("This message isn't on the tablet yet. Refresh with Wi-Fi on."));

    const std::string filesFolder = store.boxDir(box, account.id) + "/" + filesFolderName(uid);
    const std::string webFolder = filesFolder + "/web";
    std::vector<std::string> missing;
    const auto decode = [&] {
        return msg::ParseWeb(*raw, filesFolder, cacheLookup(webFolder, missing));
    };
    const auto message = decode();
    if (!message)
        req.fail(message.error());

    bool partial = false;
    {
        // The lock spans load and write, so no other holder can change the index in between and
        // have its change overwritten. A message absent from the index keeps partial false, and a
        // failed write doesn't stop the message from being shown.
        std::lock_guard lock(store.indexLock());
        store::Index index = store.loadIndex(box, account.id);
        for (auto &item : index.items) {
            if (item.uid == uid) {
                item.seen = true;
                partial = item.partial;
            }
        }
        (void)store.writeIndex(box, account.id, index);
    }
    const bool heavy = msg::Heavy(message->html);
    req.emit(readReply(*message, partial, !missing.empty(), heavy));
    if (missing.empty() || envSet("VESK_MAIL_NO_WEB_IMAGES"))
        return;

    const Deadline deadline(req.ctx(), kPictureLimit);
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    bool over = false;
    // The thread gets its own copy of the URLs, because each update decodes again and overwrites
    // missing meanwhile. The rest is captured by reference, which holds because the thread is
    // joined before the function ends.
    std::thread fetcher([&, urls = missing] {
        const pictures::Progress counted = [&] {
            std::lock_guard lock(mutex);
            ++finished;
            changed.notify_all();
        };
        pictures::fetchWebImages(deadline.context(), webFolder, urls, {counted});
        std::lock_guard lock(mutex);
        over = true;
        changed.notify_all();
    });
    // Updates decode the message again: the lookup now finds what arrived.
    const auto update = [&](bool loading) {
        // If decoding fails this time, no update is sent and the previous reply stands.
        if (auto again = decode()) {
            Json reply = readReply(*again, partial, loading, heavy);
            reply["images"] = true;
            req.emit(reply);
        }
    };
    {
        std::unique_lock lock(mutex);
        int reported = 0;
        auto tick = std::chrono::steady_clock::now() + kUpdateEvery;
        // Waits for the tick or the end of the fetch. A finished picture only wakes the check of
        // over, so five pictures done after 0.3 s give one update at 1.2 s, and a tick without
        // news gives none.
        while (!changed.wait_until(lock, tick, [&] { return over; })) {
            tick += kUpdateEvery;
            if (finished == reported)
                continue;
            reported = finished;
            // Decoding and emitting run unlocked so that the fetch can go on counting. What
            // finishes meanwhile exceeds reported and is picked up at the next tick.
            lock.unlock();
            update(true);
            lock.lock();
        }
    }
    fetcher.join();
    // Sent even if pictures failed or the time ran out, so the reader learns that loading is over.
    update(false);
}

void cmdPrefetch(Req &req, const Args &args) {
    const store::Store &store = req.store();
    // Checked before the account, so with prefetch off even an unknown account gets this reply.
    if (!prefetchOn(store)) {
        req.emit(Json{{"ok", true}, {"fetched", 0}, {"off", true}});
        return;
    }
    const store::Account account = req.account(args.word(1));
    const std::string &box = args.word(2);
    std::vector<store::Item> newest = store.loadIndex(box, account.id).items;
    std::stable_sort(newest.begin(), newest.end(),
                     [](const store::Item &a, const store::Item &b) { return a.date > b.date; });
    if (newest.size() > kPrefetchMessages)
        newest.resize(kPrefetchMessages);

    const Deadline deadline(req.ctx(), kPrefetchLimit);
    const std::string folder = store.boxDir(box, account.id);
    std::size_t fetched = 0;
    for (const auto &item : newest) {
        // When time is up the loop stops between messages, and the count so far is still reported
        // as a success.
        if (deadline.context().done())
            break;
        const auto raw = store.message(box, account.id, item.uid);
        if (!raw)
            continue;
        const std::string webFolder = folder + "/" + filesFolderName(item.uid) + "/web";
        std::vector<std::string> missing;
        // Without a files folder: nothing but the pictures is written.
        (void)msg::ParseWeb(*raw, "", cacheLookup(webFolder, missing));
        if (missing.empty())
            continue;
        pictures::fetchWebImages(deadline.context(), webFolder, missing, {});
        // Counts the URLs handed to the fetch, whether or not a picture came back.
        fetched += missing.size();
    }
    req.emit(Json{{"ok", true}, {"fetched", fetched}});
}

}  // namespace vesk::mail
