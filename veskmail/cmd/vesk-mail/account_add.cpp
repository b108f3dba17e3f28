/*
 * Adds a password account and answers the detect and add commands. cmdAdd decodes the request and
 * hands it to addPassword, which checks the input, settles the settings, proves the IMAP sign-in,
 * tries SMTP and only then writes to the store. Problems up to the sign-in, or in saving, come
 * back as an error in Added; SMTP trouble becomes just a warning. The order matters: bad input is
 * refused before a server is contacted, and network work is over before the store lock is taken.
 */
#include "veskmail/cmd/vesk-mail/account_add.h"

#include <algorithm>
#include <chrono>

#include "veskmail/base/quote.h"
#include "veskmail/base/text.h"
#include "veskmail/certs/certs.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/friendly.h"
#include "veskmail/config/detect.h"
#include "veskmail/imap/imap.h"
#include "veskmail/mailout/smtp.h"
#include "veskmail/netaddr/address.h"

namespace vesk::mail {

using base::Error;
using base::Json;
using namespace std::chrono_literals;

namespace {

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Carries the settings along with the error, so the caller can show what was tried.
Added failed(config::Settings settings, std::string sentence) {
    Added out;
    out.settings = std::move(settings);
    out.error = Error::user(std::move(sentence));
    return out;
}

// The sending server is only tried: a refusal leaves the account usable for reading.
std::string trySending(const base::Context &context, const config::Settings &settings, const std::string &password) {
    if (settings.smtpHost.empty())
        return "Reading works; this provider's sending server isn't known, so replies can't be sent yet.";
    auto checked = mailout::SendVia(context, {settings.smtpHost, settings.smtpPort, settings.smtpStartTLS},
                                    {settings.user, password, false}, certs::Pool(), nullptr);
    if (!checked)
        return "Reading works, but sending may not: " + friendly(checked.error());
    return "";
}

}  // namespace

std::optional<Error> checkAddress(const std::string &address) {
    // Exactly one '@', neither first nor last. The count comes first: an empty address fails
    // there, and front() and back() are never called on it.
    bool fit = std::count(address.begin(), address.end(), '@') == 1 && address.front() != '@' && address.back() != '@';
    for (std::size_t at = 0; fit && at < address.size();) {
        const auto rune = base::decodeRune(address, at);
        fit = rune.code >= 0x20 && rune.code != 0x7F && !base::isSpace(rune.code) && rune.code != '<' &&
              rune.code != '>' && rune.code != '"';
        at += rune.length;
    }
    if (fit)
        return std::nullopt;
    return Error::user(base::quote(address) + " is not an email address");
}

Added addPassword(const base::Context &context, const store::Store &store, const std::string &typed,
                  std::string password, const std::string &name, std::optional<config::Settings> given) {
    const std::string address(base::trimSpace(typed));
    // Failures before detection return these: the given settings, or empty ones.
    config::Settings settings = given.value_or(config::Settings{});
    // The address goes into SMTP commands and header lines, the name into
    // the account record: neither may carry a line of its own.
    if (auto bad = checkAddress(address))
        return failed(settings, bad->message());
    if (hasLineBreak(name))
        return failed(settings, "The account's name can't contain a line break.");
    if (!given) {
        auto detected = config::Detect(context, address);
        if (!detected)
            return failed(settings, friendly(detected.error()));
        settings = *detected;
    }
    // From here on given and detected settings are treated alike, so a caller can't get round
    // these two refusals by sending its own.
    if (!settings.unsupported.empty())
        return failed(settings, settings.unsupported);
    if (settings.kind == "microsoft")
        return failed(settings, "This is a Microsoft account: use Microsoft sign-in");
    if (settings.user.empty())
        settings.user = address;
    // " sec ret " becomes "secret" for the sign-in and the store alike. Other passwords keep their
    // spaces, which may be part of them.
    if (settings.appPassword)
        password.erase(std::remove(password.begin(), password.end(), ' '), password.end());

    store::Account account;
    account.id = store::newID(address);
    account.name = name.empty() ? settings.provider : name;
    account.email = address;
    account.settings = settings;

    imap::Login login;
    login.addr = netaddr::joinHostPort(settings.imapHost, std::to_string(settings.imapPort));
    login.user = settings.user;
    login.password = password;
    if (auto checked = imap::Check(context, login, certs::Pool()); !checked) {
        std::string sentence = friendly(checked.error());
        // Depends on the wording friendly() uses for a refused sign-in. If that phrase changes,
        // the help is silently no longer added.
        if (settings.appPassword && sentence.find("wasn't accepted") != std::string::npos)
            sentence += " — " + settings.help;
        return failed(settings, sentence);
    }

    Added out;
    out.warning = trySending(context, settings, password);
    {
        // Held from looking up the id to the last write, so no other holder of the lock can change
        // the accounts or secrets in between.
        std::lock_guard lock(store.storeLock());
        // An address already stored, in whatever case, keeps its id, so adding it again replaces
        // that account's data and makes no second one.
        for (const auto &stored : store.accounts())
            if (base::equalFold(stored.email, address))
                account.id = stored.id;
        // The secrets are written back as a whole, so the existing ones must be read first. They
        // go in before the account: if this write fails, no account is saved without its password.
        auto secrets = store.secrets();
        secrets[account.id] = password;
        auto saved = store.writeSecrets(secrets);
        if (saved)
            saved = store.saveAccountLocked(account);
        if (!saved)
            return failed(settings, "The account couldn't be saved on the tablet: " + friendly(saved.error()));
    }
    out.account = std::move(account);
    out.settings = std::move(settings);
    return out;
}

void cmdDetect(Req &req, const Args &args) {
    auto detected = config::Detect(req.ctx().withTimeout(30s), args.word(1));
    // The lines below use the result without another check, so they rely on fail() not returning.
    if (!detected)
        req.fail(detected.error());
    Json settings = Json::object();
    config::appendSettings(settings, *detected);
    req.emit(Json::object({{"ok", true}, {"settings", settings}}));
}

void cmdAdd(Req &req, const Args &) {
    auto input = base::parseJson(req.input());
    std::string email, password, name;
    std::optional<config::Settings> settings;
    // The first error stays in decoded and skips the later steps, so one check below covers them
    // all.
    auto decoded = input ? base::requireObject(*input, "add request") : base::Result<void>(input.error());
    if (decoded)
        decoded = base::firstError({base::readMember(*input, "email", email),
                                    base::readMember(*input, "password", password),
                                    base::readMember(*input, "name", name)});
    if (decoded) {
        // A missing or null "settings" leaves the optional empty, which makes addPassword detect
        // them.
        if (const Json *given = base::findMember(*input, "settings"); given && !given->is_null()) {
            decoded = base::requireObject(*given, "settings");
            if (decoded)
                decoded = config::readSettings(*given, settings.emplace());
        }
    }
    if (!decoded)
        req.fail(Error::other("bad request: " + decoded.error().message()));

    // One limit of 60 seconds spans detection, the IMAP sign-in and the SMTP try together.
    const Added added = addPassword(req.ctx().withTimeout(60s), req.store(), email, password, name, settings);
    if (added.error) {
        Json failure = Json::object({{"ok", false}, {"error", friendly(*added.error)}});
        // The failure reply includes the settings used. exit() below has to end the command, or
        // the success reply would follow.
        config::appendSettings(failure["settings"], added.settings);
        req.emit(failure);
        req.exit();
    }
    req.emit(Json::object({{"ok", true}, {"account", Json(added.account)}, {"warning", added.warning}}));
}

}  // namespace vesk::mail
