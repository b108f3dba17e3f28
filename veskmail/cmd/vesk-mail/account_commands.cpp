/*
 * Answers with the stored accounts and removes one of them, first from the store and then from the
 * connection pool.
 */
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/imap/pool.h"

namespace vesk::mail {

using base::Json;

void cmdAccounts(Req &req, const Args &) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["accounts"] = Json(req.store().accounts());  // credentials live elsewhere and never show here
    req.emit(reply);
}

void cmdRemove(Req &req, const Args &args) {
    const auto account = req.account(args.word(1));
    if (auto removed = req.store().removeAccount(account); !removed)
        req.fail(removed.error());
    // The pool is shared by the process, so a connection kept under this id could otherwise
    // outlast its account.
    imap::pool().forgetConn(account.id);
    req.emit(Json::object({{"ok", true}}));
}

}  // namespace vesk::mail
