#pragma once
// The mail store: the engine's only persistent state, under one root folder.
// Files are readable by the owner alone (0600, folders 0700).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/result.h"
#include "veskmail/imap/box.h"
#include "veskmail/store/records.h"
#include "veskmail/store/token_file.h"

namespace vesk::store {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// "inbox" for the inbox (empty name or INBOX in any case), otherwise 12 hex
// characters of the name's SHA-1.
std::string boxKey(std::string_view name);
// 10 hex characters of the SHA-1 of the lower-cased address and the time.
std::string newID(std::string_view address);
// Account ids become folder names that `remove` deletes recursively, so an
// id read from accounts.json must be one plain path component.
bool safeAccountId(std::string_view id);

class Store {
public:
    explicit Store(std::string root);
    // VESK_MAIL_DIR when set and not empty, else the tablet's data folder.
    static std::string rootFromEnvironment();

    // Where things lie under the root; callers go through the methods below.
    const std::string &root() const { return root_; }
    std::string path(std::string_view name) const { return root_ + "/" + std::string(name); }
    std::string accountDir(std::string_view id) const { return path(id); }
    std::string boxDir(std::string_view box, std::string_view accountId) const;

    // Missing or damaged files read as empty. Accounts with an id that is no
    // plain folder name are left out.
    std::vector<Account> accounts() const;
    std::optional<Account> account(std::string_view id) const;
    std::map<std::string, std::string> secrets() const;
    Index loadIndex(std::string_view box, std::string_view accountId) const;
    std::vector<imap::Box> boxes(std::string_view accountId) const;
    // Hands every index of the account's mailboxes that reads to visit, one
    // file at a time, by folder name.
    void eachIndex(std::string_view accountId, const std::function<void(Index &)> &visit) const;
    // The stored file of one message.
    base::Result<std::string> message(std::string_view box, std::string_view accountId, std::uint32_t uid) const;

    // tokens.json, the Microsoft sign-in tokens.
    TokenFile tokens() const { return TokenFile(path("tokens.json")); }

    base::Result<void> writeAccounts(const std::vector<Account> &accounts) const;
    base::Result<void> writeSecrets(const std::map<std::string, std::string> &secrets) const;
    base::Result<void> writeIndex(std::string_view box, std::string_view accountId, const Index &index) const;

    // With storeLock() held: replaces the stored account of the same address
    // (ignoring case) in place, taking over its id, or appends a new one.
    base::Result<void> saveAccountLocked(Account account) const;
    // Forgets an account under storeLock(): its record, its credentials, the
    // sign-in tokens of a Microsoft account and its folder. When the account
    // list or the credentials do not read, nothing is changed and the error
    // is the sentence that says so. Write and remove errors are ignored: the
    // account is gone from the list either way, and a leftover folder is
    // harmless.
    base::Result<void> removeAccount(const Account &account) const;

    // The quick replies the person saved; nothing before the first save (or
    // when the file cannot be read). An overlong line ends the list there.
    std::optional<std::vector<std::string>> quickReplies() const;
    // Saves them, each one line, behind the file's header line.
    base::Result<void> writeQuickReplies(const std::vector<std::string> &replies) const;

    // Held for every read-modify-write of accounts.json and secrets.json
    // (tokens.json has a lock of its own, taken inside this one by remove).
    std::mutex &storeLock() const { return storeLock_; }
    // Held for every read-modify-write of any index.json.
    std::mutex &indexLock() const { return indexLock_; }

private:
    // For a rewrite, stricter than the readers above: a file that is there
    // but does not read is an error, not an empty list; a missing one reads
    // as empty. The credentials come as the generic object they are stored
    // as, so members the engine cannot use survive.
    base::Result<std::vector<Account>> accountsToRewrite() const;
    base::Result<base::Json> secretsToRewrite() const;

    std::string root_;
    mutable std::mutex storeLock_;
    mutable std::mutex indexLock_;
};

}  // namespace vesk::store
