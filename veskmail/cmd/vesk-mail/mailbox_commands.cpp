#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/threads.h"

namespace vesk::mail {

using base::Json;

void cmdList(Req &req, const Args &args) {
    const store::Store &store = req.store();
    store::Account account = req.account(args.word(1));
    const std::string &box = args.word(2);
    store::Index index;
    {
        std::lock_guard lock(store.indexLock());
        index = store.loadIndex(box, account.id);
    }
    // The message files are read outside the index lock, which every
    // request on every mailbox needs: a slow or stuck file holds up only
    // this one. The keys then go into the index as it is by now.
    if (ensureThreads(store, box, index, account.id)) {
        std::lock_guard lock(store.indexLock());
        store::Index current = store.loadIndex(box, account.id);
        if (adoptThreads(current, index))
            (void)store.writeIndex(box, account.id, current);
    }
    Json reply = Json::object();
    reply["ok"] = true;
    reply["items"] = Json(index.items);
    reply["updated"] = index.updated;
    reply["boxes"] = Json(store.boxes(account.id));
    reply["total"] = index.total;
    req.emit(reply);
}

void cmdUnread(Req &req, const Args &) {
    const store::Store &store = req.store();
    Json perAccount = Json::object();
    long long sum = 0;
    for (const auto &account : store.accounts()) {
        long long count = 0;
        for (const auto &item : store.loadIndex("", account.id).items)
            if (!item.seen)
                ++count;
        perAccount[account.id] = count;
        sum += count;
    }
    Json reply = Json::object();
    reply["ok"] = true;
    reply["unread"] = sum;
    reply["accounts"] = base::sortedObject(std::move(perAccount));
    req.emit(reply);
}

}  // namespace vesk::mail
