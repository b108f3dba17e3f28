#include "veskmail/cmd/vesk-mail/commands.h"

namespace vesk::mail {

using base::Json;

void cmdAccounts(Req &req, const Args &) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["accounts"] = Json(req.store().accounts());  // credentials live elsewhere and never show here
    req.emit(reply);
}

void cmdRemove(Req &req, const Args &args) {
    if (auto removed = req.store().removeAccount(req.account(args.word(1))); !removed)
        req.fail(removed.error());
    // No connection of this account is pooled in this version, so there is
    // nothing to log out.
    req.emit(Json::object({{"ok", true}}));
}

}  // namespace vesk::mail
