/*
 * Writes Settings as JSON members and reads them back under the same names. A new field needs a
 * line in both appendSettings and readSettings, or it is lost on the way.
 */
#include "veskmail/config/settings.h"

namespace vesk::config {

using base::readMember;

void appendSettings(base::Json &j, const Settings &s) {
    j["provider"] = s.provider;
    j["kind"] = s.kind;
    j["imapHost"] = s.imapHost;
    j["imapPort"] = s.imapPort;
    j["smtpHost"] = s.smtpHost;
    j["smtpPort"] = s.smtpPort;
    j["smtpStartTLS"] = s.smtpStartTLS;
    j["user"] = s.user;
    j["appPassword"] = s.appPassword;
    j["help"] = s.help;
    j["savesSent"] = s.savesSent;
    j["source"] = s.source;
    j["unsupported"] = s.unsupported;
}

// Every member is read before firstError picks a failure, so on an error the settings may already
// be partly overwritten.
base::Result<void> readSettings(const base::Json &j, Settings &s) {
    return base::firstError({
        readMember(j, "provider", s.provider),
        readMember(j, "kind", s.kind),
        readMember(j, "imapHost", s.imapHost),
        readMember(j, "imapPort", s.imapPort),
        readMember(j, "smtpHost", s.smtpHost),
        readMember(j, "smtpPort", s.smtpPort),
        readMember(j, "smtpStartTLS", s.smtpStartTLS),
        readMember(j, "user", s.user),
        readMember(j, "appPassword", s.appPassword),
        readMember(j, "help", s.help),
        readMember(j, "savesSent", s.savesSent),
        readMember(j, "source", s.source),
        readMember(j, "unsupported", s.unsupported),
    });
}

// Starts from a fresh object, whereas appendSettings leaves other members in place.
void to_json(base::Json &j, const Settings &s) {
    j = base::Json::object();
    appendSettings(j, s);
}

}  // namespace vesk::config
