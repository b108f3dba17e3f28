#include <filesystem>

#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/store/json_file.h"

namespace vesk::mail {

using base::Json;

namespace {

// Generic JSON rewritten the way it is read back: objects in key order at
// every level.
Json sortedDeep(Json value) {
    if (value.is_array()) {
        for (auto &element : value)
            element = sortedDeep(std::move(element));
        return value;
    }
    if (!value.is_object())
        return value;
    for (auto &[key, member] : value.items())
        member = sortedDeep(std::move(member));
    return base::sortedObject(std::move(value));
}

void forgetTokens(const store::Store &store, const std::string &email) {
    const std::string path = store.path("tokens.json");
    auto tokens = store::readJSON(path);
    if (!tokens || !tokens->is_object())
        return;
    tokens->erase(base::toLower(email));
    tokens->erase(email);
    (void)store::writeJSON(path, sortedDeep(std::move(*tokens)), store::kFileMode);
}

}  // namespace

void cmdAccounts(Req &req, const Args &) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["accounts"] = Json(req.store().accounts());  // credentials live elsewhere and never show here
    req.emit(reply);
}

// Write and remove errors are ignored: the account is gone from the list
// either way, and a leftover folder is harmless.
void cmdRemove(Req &req, const Args &args) {
    const store::Store &store = req.store();
    store::Account account = req.account(args.word(1));
    std::lock_guard lock(store.storeLock());

    auto accounts = store.accounts();
    std::erase_if(accounts, [&](const store::Account &a) { return a.id == account.id; });
    (void)store.writeAccounts(accounts);

    auto secrets = store.secrets();
    secrets.erase(account.id);
    (void)store.writeSecrets(secrets);

    if (account.settings.kind == "microsoft")
        forgetTokens(store, account.email);

    // The id names one folder right under the root (checked when accounts
    // are read); checked again here because the removal is recursive.
    if (store::safeAccountId(account.id)) {
        std::error_code ignored;
        std::filesystem::remove_all(store.accountDir(account.id), ignored);
    }
    // No connection of this account is pooled in this version, so there is
    // nothing to log out.
    req.emit(Json::object({{"ok", true}}));
}

}  // namespace vesk::mail
