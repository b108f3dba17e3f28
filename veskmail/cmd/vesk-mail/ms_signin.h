#pragma once
// Making a Microsoft account: the device code shown to the person, the
// tokens awaited and stored, the servers chosen, the incoming one proven
// with the new token, then the account stored. The ms-signin command and
// the phone set-up page both go through it.

#include <functional>
#include <string>

#include "veskmail/base/context.h"
#include "veskmail/base/result.h"
#include "veskmail/msauth/msauth.h"
#include "veskmail/store/records.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

// Receives the code once, before the wait for the person begins.
using CodeCallback = std::function<void(const msauth::Code &code)>;

base::Result<store::Account> msSignin(const base::Context &context, const store::Store &store,
                                      const std::string &address, const std::string &name,
                                      const CodeCallback &onCode);

}  // namespace vesk::mail
