/*
 * Turns a mail domain into ready-made settings by scanning a fixed table from the top.
 * knownForDomain takes the first row that matches and has settingsOf copy it; the address only
 * supplies the user name. Domains are compared byte for byte, so the caller must pass them trimmed
 * and lower-cased. Unsupported providers are rows as well, with no kind and no hosts but a reason,
 * so a match alone does not mean that the account can be used.
 */
#include <array>
#include <string_view>
#include <vector>

#include "veskmail/base/text.h"
#include "veskmail/config/detect.h"
#include "veskmail/config/known_providers.h"

namespace vesk::config::internal {

namespace {

// The table fills this by position, so the order of the fields is part of its format: swapping two
// of the neighbouring bools would still compile. Texts must be "" rather than null, because
// settingsOf assigns them to std::string.
struct Row {
    const char *provider;
    // Each entry stands for itself and for itself followed by "." and anything more.
    std::vector<std::string_view> domains;
    std::vector<std::string_view> brandLabels;  // any domain beginning with one of these and "."
    const char *kind;
    const char *imapHost;
    const char *smtpHost;
    int smtpPort;
    bool startTls;
    bool appPassword;
    bool savesSent;
    const char *help;
    const char *unsupported;
};

// Built on the first call and kept until the program ends, so the references handed out stay
// valid. Initialisation of a local static is thread-safe in C++.
const std::vector<Row> &rows() {
    static const std::vector<Row> table = {
        {"Gmail", {"gmail.com", "googlemail.com"}, {}, "password", "imap.gmail.com", "smtp.gmail.com", 465, false,
         true, true,
         "Gmail needs an app password: turn on 2-Step Verification, then create one at "
         "myaccount.google.com/apppasswords",
         ""},
        {"Outlook",
         {"outlook.com", "hotmail.com", "live.com", "msn.com", "passport.com", "windowslive.com", "hotmail.co.uk",
          "hotmail.fr", "live.co.uk", "live.fr"},
         {"outlook", "hotmail"}, "microsoft", kMicrosoft365Imap, "smtp-mail.outlook.com", 587, true, false, true, "",
         ""},
        {"Yahoo",
         {"yahoo.com", "ymail.com", "rocketmail.com", "yahoo.co.uk", "yahoo.fr", "yahoo.de", "yahoo.co.in",
          "sbcglobal.net"},
         {"yahoo"}, "password", "imap.mail.yahoo.com", "smtp.mail.yahoo.com", 465, false, true, true,
         "Yahoo needs an app password: Account Security > Generate app password (login.yahoo.com)", ""},
        {"AOL", {"aol.com", "aim.com"}, {}, "password", "imap.aol.com", "smtp.aol.com", 465, false, true, true,
         "AOL needs an app password: Account Security > Generate app password", ""},
        {"iCloud", {"icloud.com", "me.com", "mac.com"}, {}, "password", "imap.mail.me.com", "smtp.mail.me.com", 587,
         true, true, false,
         "iCloud needs an app-specific password: appleid.apple.com > Sign-In and Security > App-Specific Passwords",
         ""},
        {"Fastmail", {"fastmail.com", "fastmail.fm"}, {}, "password", "imap.fastmail.com", "smtp.fastmail.com", 465,
         false, true, false, "Fastmail needs an app password: Settings > Privacy & Security > App passwords", ""},
        {"Zoho", {"zoho.com", "zohomail.com"}, {}, "password", "imap.zoho.com", "smtp.zoho.com", 465, false, false,
         false, "", ""},
        {"GMX", {"gmx.com", "gmx.co.uk"}, {}, "password", "imap.gmx.com", "mail.gmx.com", 465, false, false, false, "",
         ""},
        {"mail.com", {"mail.com"}, {}, "password", "imap.mail.com", "smtp.mail.com", 465, false, false, false, "", ""},
        {"Yandex", {"yandex.com", "yandex.ru", "ya.ru"}, {}, "password", "imap.yandex.com", "smtp.yandex.com", 465,
         false, true, false, "", ""},
        {"Proton Mail", {"proton.me", "protonmail.com", "protonmail.ch", "pm.me"}, {}, "", "", "", 0, false, false,
         false, "",
         "Proton Mail only works with other mail apps through Proton Mail Bridge on a computer, which a tablet "
         "can't run."},
        {"Tuta", {"tuta.com", "tutanota.com", "tutamail.com"}, {}, "", "", "", 0, false, false, false, "",
         "Tuta mail can only be read in Tuta's own apps."},
    };
    return table;
}

// substr stops at the end of a shorter text, which then simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The added "." keeps matches on label boundaries: "yahoo" covers "yahoo.es" but neither
// "yahoomail.es" nor a bare "yahoo". Both tests start at the front, so a subdomain such as
// "mail.yahoo.com" does not match.
bool matches(const Row &row, std::string_view domain) {
    for (const auto listed : row.domains)
        if (domain == listed || startsWith(domain, std::string(listed) + "."))
            return true;
    for (const auto label : row.brandLabels)
        if (startsWith(domain, std::string(label) + "."))
            return true;
    return false;
}

Settings settingsOf(const Row &row, std::string_view address) {
    Settings s;
    s.provider = row.provider;
    s.kind = row.kind;
    s.imapHost = row.imapHost;
    // Set for every row, unsupported ones included; the table test counts on it.
    s.imapPort = 993;
    s.smtpHost = row.smtpHost;
    s.smtpPort = row.smtpPort;
    s.smtpStartTLS = row.startTls;
    // Keeps the capitals as typed, unlike the domain used for matching.
    s.user = std::string(base::trimSpace(address));
    s.appPassword = row.appPassword;
    s.help = row.help;
    s.savesSent = row.savesSent;
    s.source = "known provider";
    s.unsupported = row.unsupported;
    return s;
}

}  // namespace

std::optional<Settings> knownForDomain(std::string_view domain, std::string_view address) {
    for (const auto &row : rows())
        if (matches(row, domain))
            return settingsOf(row, address);
    return std::nullopt;
}

}  // namespace vesk::config::internal
