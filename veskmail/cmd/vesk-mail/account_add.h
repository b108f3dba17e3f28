#pragma once
// Making a password account: settings detected or given, the incoming
// server's sign-in proven, the outgoing one tried, then the account stored.
// The add command and the phone set-up page both go through it.

#include <optional>
#include <string>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/config/settings.h"
#include "veskmail/store/records.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

struct Added {
    std::string warning;  // empty when sending works too
    store::Account account;
    config::Settings settings;  // those used, also after a failure
    std::optional<base::Error> error;  // a User error with its finished sentence
};

Added addPassword(const base::Context &context, const store::Store &store, const std::string &address,
                  std::string password, const std::string &name, std::optional<config::Settings> settings);

// An address fit for the envelope and header lines it ends up in; nothing
// when it is, else the sentence saying it is not.
std::optional<base::Error> checkAddress(const std::string &address);

}  // namespace vesk::mail
