#pragma once
// An account's server settings: what detection proposes, what `add` checks
// and what the stored account record carries at its own top level.

#include <string>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"

namespace vesk::config {

struct Settings {
    std::string provider;
    std::string kind;  // "password", "microsoft", or empty for an unsupported provider
    std::string imapHost;
    int imapPort = 0;
    std::string smtpHost;
    int smtpPort = 0;
    bool smtpStartTLS = false;
    std::string user;
    bool appPassword = false;
    std::string help;
    bool savesSent = false;
    std::string source;
    std::string unsupported;
};

// Appends every member, always, in the record's order.
void appendSettings(base::Json &object, const Settings &settings);
// Reads the members from an object (the settings' own or an account's).
base::Result<void> readSettings(const base::Json &object, Settings &settings);

void to_json(base::Json &j, const Settings &settings);

}  // namespace vesk::config
