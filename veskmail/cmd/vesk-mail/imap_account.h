#pragma once
// The commands' way to an account's IMAP server: the sign-in record of an
// account, a use of its (pooled in serve mode) connection, and the frame of
// the commands that act on one message of one mailbox.

#include <functional>
#include <string>

#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-mail/req.h"
#include "veskmail/imap/imap.h"
#include "veskmail/store/records.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

// "host:port" of the account's IMAP server, the host bracketed when it is
// an IPv6 literal.
std::string imapAddress(const config::Settings &settings);
// The sign-in record; a Microsoft account signs in with its stored token,
// renewed first when it is about to run out. Without a usable token the
// error is the sentence that asks for the account to be added again.
base::Result<imap::Login> imapAccount(const base::Context &context, const store::Store &store,
                                      const store::Account &account);

using ConnOperation = std::function<base::Result<void>(imap::Conn &)>;
// Runs operation on a signed-in connection of the account (the pool's in
// serve mode, a fresh one otherwise) and returns its error or the
// connection's.
base::Result<void> useConn(Req &req, const base::Context &context, const ConnOperation &operation,
                           const store::Account &account);

using BoxOperation = std::function<base::Result<void>(imap::Conn &, const store::Account &)>;
// Selects the box for writing and runs operation within 90 s; fails the
// request on an error. A demonstration account does nothing.
void withBox(Req &req, const std::string &accountId, const std::string &box, const BoxOperation &operation);

}  // namespace vesk::mail
