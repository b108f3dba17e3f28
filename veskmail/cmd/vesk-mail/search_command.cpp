/*
 * Searches one mailbox twice, first in the local index and then on the IMAP server. The local hits
 * are emitted before any connection is made, so a caller has something to show while the server
 * works. A second reply follows with the server's hits, or with the local hits again and an error
 * sentence. Demo accounts stop after the first reply.
 */
#include <chrono>
#include <filesystem>
#include <map>

#include "veskmail/base/json.h"
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/deadline.h"
#include "veskmail/cmd/vesk-mail/friendly.h"
#include "veskmail/cmd/vesk-mail/imap_account.h"
#include "veskmail/cmd/vesk-mail/index_items.h"
#include "veskmail/cmd/vesk-mail/search_words.h"

namespace vesk::mail {

using base::Json;

namespace {

constexpr int kServerHits = 50;

Json hitsReply(const std::vector<store::Item> &items, bool local) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["items"] = items.empty() ? Json::array() : Json(items);
    reply["local"] = local;
    return reply;
}

}  // namespace

void cmdSearch(Req &req, const Args &args) {
    const store::Store &store = req.store();
    const store::Account account = req.account(args.word(1));
    const std::string &box = args.word(2);
    const std::string query(base::trimSpace(args.word(3)));
    // A blank query would give no words, and matches() accepts every item when there are none.
    if (query.empty())
        req.fail(base::Error::user("Type what to look for."));

    const auto words = queryWords(query);
    std::vector<store::Item> local;
    for (auto &item : store.loadIndex(box, account.id).items)
        if (matches(item, words))
            local.push_back(std::move(item));
    req.emit(hitsReply(local, true));
    if (account.demo)
        return;

    const std::string folder = store.boxDir(box, account.id);
    // Errors are dropped on purpose by name: a folder that can't be made or restricted to its
    // owner doesn't end the search.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);

    imap::Login server;
    server.addr = imapAddress(account.settings);
    std::vector<imap::Fetched> found;
    const Deadline deadline(req.ctx(), std::chrono::seconds(90));
    auto searched = useConn(
        req, deadline.context(),
        [&](imap::Conn &conn) -> base::Result<void> {
            // Each run starts empty, so hits from an earlier run of this lambda can't be left in
            // the result.
            found.clear();
            const imap::BodyTest needsText = [&](std::uint32_t uid) {
                std::error_code error;
                // True when the message file isn't in the folder yet; a failed check counts as
                // absent too.
                return !std::filesystem::exists(folder + "/" + messageFileName(uid), error);
            };
            return conn.Search(server, box, kServerHits, query, needsText, found);
        },
        account);
    if (!searched) {
        Json reply = hitsReply(local, true);
        reply["serverError"] = friendly(searched.error());
        req.emit(reply);
        return;
    }
    // The index is loaded afresh because the first pass moved its matches out of the copy it had.
    // emplace() keeps the first item if a uid occurs twice.
    std::map<std::uint32_t, store::Item> known;
    for (auto &item : store.loadIndex(box, account.id).items)
        known.emplace(item.uid, std::move(item));
    std::vector<store::Item> hits;
    for (const auto &fetched : found) {
        // An indexed message keeps its stored details and takes only the seen flag from the
        // server; others are built from what was fetched. Neither kind is written to the index
        // here.
        if (auto it = known.find(fetched.uid); it != known.end()) {
            store::Item item = it->second;
            item.seen = fetched.seen;
            hits.push_back(std::move(item));
        } else {
            hits.push_back(itemFrom(fetched, folder));
        }
    }
    req.emit(hitsReply(hits, false));
}

}  // namespace vesk::mail
