/*
 * Builds what is needed to sign in to an account and runs work on its pooled connection. withBox
 * finds the account, sets a deadline and calls useConn, which gives the pool a function that
 * builds the sign-in record through imapAccount. Errors travel back as results until withBox turns
 * them into a failed request.
 */
#include "veskmail/cmd/vesk-mail/imap_account.h"

#include <chrono>

#include "veskmail/cmd/vesk-mail/deadline.h"
#include "veskmail/imap/pool.h"
#include "veskmail/msauth/msauth.h"
#include "veskmail/netaddr/address.h"

namespace vesk::mail {

std::string imapAddress(const config::Settings &settings) {
    return netaddr::joinHostPort(settings.imapHost, std::to_string(settings.imapPort));
}

base::Result<imap::Login> imapAccount(const base::Context &context, const store::Store &store,
                                      const store::Account &account) {
    imap::Login login;
    login.name = account.name;
    login.addr = imapAddress(account.settings);
    login.user = account.settings.user;
    if (account.settings.kind == "microsoft") {
        const msauth::Client client = msauth::microsoftClient(store.root(), account.email);
        // Tokens are looked up by email address, while passwords further down are looked up by
        // account id.
        auto token = msauth::Store(store.path("tokens.json")).Access(context, client, account.email);
        if (!token)
            return base::Error::user("Microsoft sign-in has lapsed (" + token.error().message() +
                                     "). Remove the account and add it again.");
        login.clientId = client.clientId;
        login.token = std::move(*token);
        return login;
    }
    const auto secrets = store.secrets();
    // A missing password is not an error here: the record goes out with an empty one.
    if (auto it = secrets.find(account.id); it != secrets.end())
        login.password = it->second;
    return login;
}

base::Result<void> useConn(Req &req, const base::Context &context, const ConnOperation &operation,
                           const store::Account &account) {
    const store::Store &store = req.store();
    // A token renewal inside this function runs under the same context as the operation, so its
    // time counts against the caller's limit.
    return imap::pool().useConn(context, account.id, [&] { return imapAccount(context, store, account); }, operation);
}

void withBox(Req &req, const std::string &accountId, const std::string &box, const BoxOperation &operation) {
    const store::Account account = req.account(accountId);
    if (account.demo)
        return;
    // Started after the account lookup, and cancelled on every way out, including the exception
    // from req.fail.
    const Deadline deadline(req.ctx(), std::chrono::seconds(90));
    auto used = useConn(
        req, deadline.context(),
        [&](imap::Conn &conn) -> base::Result<void> {
            // Message numbers only have meaning inside the selected box, so the operation must not
            // run when this fails.
            if (auto selected = conn.Select(box); !selected)
                return selected;
            return operation(conn, account);
        },
        account);
    if (!used)
        req.fail(used.error());
}

}  // namespace vesk::mail
