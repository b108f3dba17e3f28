/*
 * Signs a Microsoft account in with a code that the user enters at a web address, then saves it as
 * a mail account. msSignin gets the code, hands it to onCode, waits for the token, stores it,
 * works out the server settings and logs in over IMAP with the token; the account is saved only
 * when that login works. cmdMSSignin wraps this as a command and turns the outcome into replies.
 */
#include "veskmail/cmd/vesk-mail/ms_signin.h"

#include <chrono>
#include <mutex>

#include "veskmail/base/text.h"
#include "veskmail/certs/certs.h"
#include "veskmail/cmd/vesk-mail/account_add.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/imap_account.h"
#include "veskmail/config/detect.h"
#include "veskmail/imap/imap.h"

namespace vesk::mail {

using base::Error;
using base::Json;
using namespace std::chrono_literals;

namespace {

// Microsoft 365's own IMAP hosts carry this label.
bool microsoft365Host(const std::string &host) {
    // Compares whole labels: in outlook.office365.com the second one matches, while
    // myoffice365.example.org has none that does.
    const std::string lower = base::toLower(host);
    for (std::size_t start = 0; start <= lower.size();) {
        auto end = lower.find('.', start);
        if (end == std::string::npos)
            end = lower.size();
        if (lower.compare(start, end - start, "office365") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

config::Settings microsoftSettings(const base::Context &context, const std::string &address) {
    if (auto known = config::Known(address); known && known->kind == "microsoft")
        return *known;
    auto detected = config::Detect(context.withTimeout(20s), address);
    // A failed detection is no error here: empty settings lead to the Microsoft 365 hosts below.
    config::Settings settings = detected ? *detected : config::Settings{};
    settings.kind = "microsoft";
    // IMAP and SMTP are replaced together, so that a detected host of another provider can't stay
    // as one half of the pair.
    if (settings.imapHost.empty() || !microsoft365Host(settings.imapHost)) {
        settings.imapHost = config::kMicrosoft365Imap;
        settings.imapPort = 993;
        settings.smtpHost = config::kMicrosoft365Smtp;
        settings.smtpPort = 587;
        settings.smtpStartTLS = true;
    }
    settings.savesSent = true;
    return settings;
}

}  // namespace

base::Result<store::Account> msSignin(const base::Context &context, const store::Store &store,
                                      const std::string &typed, const std::string &name, const CodeCallback &onCode) {
    const std::string address(base::trimSpace(typed));
    // The address becomes the XOAUTH2 user and a key of the token file.
    if (auto bad = checkAddress(address))
        return *bad;
    const msauth::Client client = msauth::microsoftClient(store.root(), address);
    if (client.clientId.empty())
        return Error::user("Signing in to Hotmail and Outlook accounts isn't available in this version of Vellora yet.");

    auto code = client.Start(context);
    if (!code)
        return std::move(code).error();
    // Must come before Wait, which can't succeed until the user has seen the code and entered it.
    onCode(*code);
    auto token = client.Wait(context, *code);
    if (!token)
        return std::move(token).error();
    if (auto stored = msauth::Store(store.path("tokens.json")).Put(address, *token); !stored)
        return std::move(stored).error();

    config::Settings settings = microsoftSettings(context, address);
    settings.user = address;
    store::Account account;
    account.id = store::newID(address);
    // An address that is already stored, in whatever case of letters, keeps its id, so signing in
    // again doesn't give it a second one.
    for (const auto &stored : store.accounts())
        if (base::equalFold(stored.email, address))
            account.id = stored.id;
    account.name = name.empty() ? settings.provider : name;
    account.email = address;
    account.settings = settings;

    imap::Login login;
    login.addr = imapAddress(settings);
    login.user = address;
    login.clientId = client.clientId;
    login.token = token->access;
    if (auto checked = imap::Check(context, login, certs::Pool()); !checked)
        return std::move(checked).error();

    // Taken only now, since the wait for the user can last minutes and would hold up whoever else
    // needs the lock.
    std::lock_guard lock(store.storeLock());
    if (auto saved = store.saveAccountLocked(account); !saved)
        return std::move(saved).error();
    return account;
}

void cmdMSSignin(Req &req, const Args &args) {
    // The limit of 16 minutes covers the whole sign-in, the user's part included. On success two
    // replies go out, "code" and then "done".
    auto account = msSignin(req.ctx().withTimeout(960s), req.store(), args.word(1), "", [&](const msauth::Code &code) {
        req.emit(Json::object({{"ok", true}, {"step", "code"}, {"code", code.userCode}, {"url", code.url},
                               {"expires", code.expires}}));
    });
    if (!account)
        req.fail(account.error());
    req.emit(Json::object({{"ok", true}, {"step", "done"}, {"account", Json(*account)}}));
}

}  // namespace vesk::mail
