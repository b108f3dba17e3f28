// sync: the newest messages of one mailbox, from the server into the store.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/deadline.h"
#include "veskmail/cmd/vesk-mail/imap_account.h"
#include "veskmail/cmd/vesk-mail/index_items.h"
#include "veskmail/cmd/vesk-mail/threads.h"
#include "veskmail/store/json_file.h"

namespace vesk::mail {

using base::Json;

namespace {

constexpr int kWindowStep = 50;
constexpr int kWindowMax = 1000;
constexpr auto kSyncLimit = std::chrono::seconds(180);
constexpr auto kBoxesMaxAge = std::chrono::hours(12);
constexpr off_t kBoxesMinBytes = 5;

bool isFile(const std::string &path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// A missing, nearly empty ("[]") or half-day-old list is fetched again.
bool boxesStale(const std::string &path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < kBoxesMinBytes)
        return true;
    const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
    // A modification time in the future gives a negative age, so such a list counts as fresh.
    return std::chrono::system_clock::now() - modified >= kBoxesMaxAge;
}

bool endsWith(const std::string &name, std::string_view suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Everything but the index, the kept messages and files being written.
void cleanBoxFolder(const std::string &folder, const std::set<std::string> &keep) {
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, and nothing is removed.
    std::error_code ec;
    std::vector<std::filesystem::path> stray;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "index.json" && !keep.count(name) && !endsWith(name, ".tmp"))
            stray.push_back(entry.path());
    }
    // Removal waits until the listing is complete, because deleting entries while iterating leaves
    // it unspecified which ones are still visited.
    for (const auto &path : stray) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

}  // namespace

// Compares the stored index with what the server reports, fetches text only for messages not held
// yet, and then rebuilds the index from the fetched list. Cleaning the folder and writing the
// index come after the server has answered, so a failed sync leaves the earlier index and messages
// as they were.
void cmdSync(Req &req, const Args &args) {
    const store::Store &store = req.store();
    const store::Account account = req.account(args.word(1));
    const std::string &box = args.word(2);
    const bool more = args.word(3) == "more";

    // Answered from the store alone, before a deadline or a connection is set up.
    if (account.demo) {
        const auto count = store.loadIndex(box, account.id).items.size();
        req.emit(Json{{"ok", true}, {"count", count}, {"new", 0}, {"boxes", Json::array()}, {"total", count}});
        return;
    }
    const Deadline deadline(req.ctx(), kSyncLimit);

    const store::Index stored = store.loadIndex(box, account.id);
    // A stored keep below 50 counts as 50, and "more" then makes it 100. The upper limit applies
    // to widening: 980 becomes 1000, not 1030.
    int window = std::max(stored.keep, kWindowStep);
    if (more)
        window = std::min(window + kWindowStep, kWindowMax);

    const std::string folder = store.boxDir(box, account.id);
    (void)store::makeFolders(folder);
    // Points into stored.items, so stored must stay alive and unchanged while this map is used. A
    // message whose file is gone is left out, so its text is fetched again.
    std::map<std::uint32_t, const store::Item *> known;
    for (const auto &item : stored.items)
        if (isFile(folder + "/" + messageFileName(item.uid)))
            known.emplace(item.uid, &item);

    const std::string boxesPath = store.accountDir(account.id) + "/boxes.json";
    const bool refreshBoxes = boxesStale(boxesPath);

    // Only the server name matters for what Latest asks; the pool signs in
    // with the full record.
    imap::Login server;
    server.addr = imapAddress(account.settings);
    std::vector<imap::Box> listed;
    std::vector<imap::Fetched> fetched;
    std::uint32_t validity = 0;
    std::int64_t total = 0;
    // Read by the body test once Latest has examined the box, before any
    // message text is fetched.
    const auto renumbered = [&] { return stored.validity != 0 && stored.validity != validity; };
    auto synced = useConn(
        req, deadline.context(),
        [&](imap::Conn &conn) -> base::Result<void> {
            // Should this body run again on another connection, results of the earlier attempt
            // must go, or boxes and messages would be listed twice.
            listed.clear();
            fetched.clear();
            // A failed box listing counts as an empty one and does not fail the sync.
            if (refreshBoxes)
                listed = conn.Boxes().value_or(std::vector<imap::Box>{});
            const imap::BodyTest needsText = [&](std::uint32_t uid) { return renumbered() || !known.count(uid); };
            auto latest = conn.Latest(server, box, window, needsText, validity, fetched);
            total = conn.exists();
            return latest;
        },
        account);
    if (!synced)
        req.fail(synced.error());

    // A changed validity means the old UIDs may name other messages, so no stored item or seen
    // mark may be carried over.
    const bool reset = renumbered();
    std::vector<store::Item> items;
    items.reserve(fetched.size());
    std::set<std::string> keep;
    int fresh = 0;
    for (const auto &message : fetched) {
        const auto was = reset ? known.end() : known.find(message.uid);
        store::Item item;
        // A known message that came without text keeps its stored item. Otherwise the item is
        // built anew, and it counts as new only if text arrived.
        if (was != known.end() && message.raw.empty()) {
            item = *was->second;
        } else {
            item = itemFrom(message, folder);
            if (!message.raw.empty())
                ++fresh;
        }
        item.seen = message.seen;
        item.labels = message.labels;
        // Both names are kept whether or not they exist on disk. What belongs to messages outside
        // the window is not in this set and gets removed.
        keep.insert(messageFileName(message.uid));
        keep.insert(filesFolderName(message.uid));
        items.push_back(std::move(item));
    }
    cleanBoxFolder(folder, keep);

    store::Index index;
    index.box = box;
    index.validity = validity;
    index.updated = base::Time::now();
    // Remembers the width, so a later sync without "more" covers the same window.
    index.keep = window;
    index.total = static_cast<int>(total);
    index.items = std::move(items);
    // The message files are read before the index lock is taken: only new
    // items without identifiers are missing keys, and their files are in place.
    ensureThreads(store, box, index, account.id);
    {
        // The index is loaded again because the copy from the start may be outdated by now.
        // Loading, merging and writing share one lock, so a mark set by another holder of the lock
        // in between is not lost.
        std::lock_guard lock(store.indexLock());
        // A message read while the server was asked stays read.
        if (!reset) {
            std::set<std::uint32_t> seen;
            for (const auto &item : store.loadIndex(box, account.id).items)
                if (item.seen)
                    seen.insert(item.uid);
            for (auto &item : index.items)
                if (seen.count(item.uid))
                    item.seen = true;
        }
        (void)store.writeIndex(box, account.id, index);
    }

    Json boxes;  // null: a refresh was due and the server listed nothing
    // The file is replaced only by a list with entries, so after an empty answer the old one stays
    // stale and the next sync asks again.
    if (!listed.empty()) {
        (void)store::writeJSON(boxesPath, Json(listed), store::kFileMode);
        boxes = Json(listed);
    } else if (!refreshBoxes) {
        boxes = Json(store.boxes(account.id));
    }
    req.emit(Json{{"ok", true},
                  {"count", index.items.size()},
                  {"new", fresh},
                  {"boxes", std::move(boxes)},
                  {"total", total}});
}

}  // namespace vesk::mail
