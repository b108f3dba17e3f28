/*
 * Searches the stored message indexes of all accounts for the query words and replies with the
 * matches, largest date first. Hits are gathered from every box before sorting and cutting, so the
 * limit applies to the whole result and not to each account. A query without words still succeeds,
 * with an empty list.
 */
#include <algorithm>

#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/search_words.h"

namespace vesk::mail {

using base::Json;

namespace {

constexpr std::size_t kMaxHits = 100;

struct Hit {
    store::Item item;
    std::string account, accountName, box;
};

}  // namespace

void cmdFind(Req &req, const Args &args) {
    const std::vector<std::string> words = queryWords(args.word(1));
    std::vector<Hit> hits;
    if (!words.empty()) {
        const store::Store &store = req.store();
        for (const auto &account : store.accounts()) {
            const std::string name = account.name.empty() ? account.email : account.name;
            store.eachIndex(account.id, [&](store::Index &index) {
                const std::string box = index.box.empty() ? "INBOX" : index.box;
                // A matching item is moved out, so the index must not be used for its contents
                // afterwards.
                for (auto &item : index.items)
                    if (matches(item, words))
                        hits.push_back({std::move(item), account.id, name, box});
            });
        }
        // Stable, so items with equal dates stay in the order of accounts and indexes. Cutting
        // before this sort could drop newer hits from later accounts.
        std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.item.date > b.item.date; });
        if (hits.size() > kMaxHits)
            hits.resize(kMaxHits);
    }
    Json items = Json::array();
    for (const auto &hit : hits) {
        Json record = hit.item;
        record["account"] = hit.account;
        record["accountName"] = hit.accountName;
        record["box"] = hit.box;
        items.push_back(std::move(record));
    }
    Json reply = Json::object();
    reply["ok"] = true;
    reply["items"] = std::move(items);
    req.emit(reply);
}

}  // namespace vesk::mail
