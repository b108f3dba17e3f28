/*
 * Keeps accounts, passwords, mailbox lists, indexes and messages as files under one root folder,
 * with a folder per account and one per mailbox inside it. Plain readers go through readRecord and
 * turn any failure into an empty value; the two "ToRewrite" readers report it instead, because
 * their result is written back. The class takes a lock itself only in removeAccount. Other callers
 * that read, change and write must hold storeLock() or indexLock() around the whole sequence.
 */
#include "veskmail/store/store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <type_traits>
#include <openssl/sha.h>
#include <sys/stat.h>

#include "veskmail/base/text.h"
#include "veskmail/store/json_file.h"

namespace vesk::store {

using base::Json;
using base::Result;

namespace {

// Gives the first bytes of the SHA-1 as two hex characters each, so 6 bytes make 12 characters.
// The count must not exceed the digest's 20 bytes.
std::string hexDigest(std::string_view data, std::size_t bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

// The record type inside the Result that a decoder returns, so readRecord needs no explicit type
// argument.
template <typename Decode>
using Decoded = typename std::invoke_result_t<Decode, const Json &>::value_type;

// Decodes a file; missing, unreadable or damaged reads as nothing.
template <typename Decode>
std::optional<Decoded<Decode>> readRecord(const std::string &path, Decode decode) {
    auto json = readJSON(path);
    if (!json)
        return std::nullopt;
    auto decoded = decode(*json);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

Result<std::vector<Account>> decodeAccounts(const Json &j) { return base::decodeList(j, decodeAccount); }

Result<std::vector<imap::Box>> decodeBoxes(const Json &j) { return base::decodeList(j, imap::decodeBox); }

// One password that is no text fails the whole map, so secrets() then reads as empty.
// secretsToRewrite() skips this check to keep such members.
Result<std::map<std::string, std::string>> decodeSecrets(const Json &j) {
    if (auto object = base::requireObject(j, "the credentials"); !object)
        return std::move(object).error();
    std::map<std::string, std::string> secrets;
    for (const auto &[id, password] : j.items()) {
        if (!password.is_string())
            return base::Error::other("the credentials of \"" + id + "\" must be a text");
        secrets[id] = password.get<std::string>();
    }
    return secrets;
}

// Only ENOENT counts as missing. Another stat failure, such as a denied folder, counts as present,
// so that the read which follows reports an error instead of the file passing for an empty one.
bool exists(const std::string &file) {
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

// Only the inbox ignores case; "sent" and "Sent" get different folders. A digest holds nothing but
// hex digits, so it can't collide with "inbox", and a name with slashes still gives a single
// folder.
std::string boxKey(std::string_view name) {
    if (name.empty() || base::equalFold(name, "INBOX"))
        return "inbox";
    return hexDigest(name, 6);
}

// The time in nanoseconds makes ids for the same address differ between calls; 5 digest bytes give
// the 10 characters.
std::string newID(std::string_view address) {
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    return hexDigest(base::toLower(address) + std::to_string(nanos), 5);
}

// A slash would reach into another folder, "." and ".." would name the root or its parent, and an
// empty id would give the root itself. A NUL would cut the path short once it is passed on as a C
// string.
bool safeAccountId(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

// Touches no disk; a root that does not exist reads as an empty store.
Store::Store(std::string root) : root_(std::move(root)) {}

std::string Store::rootFromEnvironment() {
    const char *dir = std::getenv("VESK_MAIL_DIR");
    if (dir && *dir)
        return dir;
    return "/home/root/vesk/data/mail";
}

std::string Store::boxDir(std::string_view box, std::string_view accountId) const {
    return accountDir(accountId) + "/" + boxKey(box);
}

std::vector<Account> Store::accounts() const {
    auto stored = readRecord(path("accounts.json"), decodeAccounts);
    if (!stored)
        return {};
    std::erase_if(*stored, [](const Account &a) { return !safeAccountId(a.id); });
    // The move is needed: the dereferenced optional is not a local variable, so a plain return
    // would copy the list.
    return std::move(*stored);
}

// Unlike accounts(), passes a read or decoding error on. Entries with an unusable id are dropped
// here too, so they vanish from the file at the next rewrite.
Result<std::vector<Account>> Store::accountsToRewrite() const {
    const std::string file = path("accounts.json");
    if (!exists(file))
        return std::vector<Account>{};
    auto json = readJSON(file);
    if (!json)
        return json.error();
    auto stored = decodeAccounts(*json);
    if (!stored)
        return stored.error().wrap(file);
    std::erase_if(*stored, [](const Account &a) { return !safeAccountId(a.id); });
    return stored;
}

Result<Json> Store::secretsToRewrite() const {
    const std::string file = path("secrets.json");
    if (!exists(file))
        return Json::object();
    auto json = readJSON(file);
    if (!json)
        return json.error();
    // Only the outer shape is checked, since a rewrite needs no more than an object to erase a
    // member from.
    if (!json->is_object())
        return base::Error::other(file + ": the credentials must be an object");
    return json;
}

// Searches the filtered list, so an id that safeAccountId refuses is not found even if the file
// holds it.
std::optional<Account> Store::account(std::string_view id) const {
    for (auto &a : accounts())
        if (a.id == id)
            return a;
    return std::nullopt;
}

std::map<std::string, std::string> Store::secrets() const {
    return readRecord(path("secrets.json"), decodeSecrets).value_or(std::map<std::string, std::string>{});
}

// A mailbox without a readable index gives a default one, with validity 0 and no items.
Index Store::loadIndex(std::string_view box, std::string_view accountId) const {
    return readRecord(boxDir(box, accountId) + "/index.json", decodeIndex).value_or(Index{});
}

std::vector<imap::Box> Store::boxes(std::string_view accountId) const {
    return readRecord(accountDir(accountId) + "/boxes.json", decodeBoxes).value_or(std::vector<imap::Box>{});
}

// Paths are gathered before the first visit, so a visitor may write indexes without disturbing the
// directory walk. Changes made to the Index it is handed stay in memory unless the visitor saves
// them. A missing account folder sets ec and leaves nothing to visit.
void Store::eachIndex(std::string_view accountId, const std::function<void(Index &)> &visit) const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(accountDir(accountId), ec)) {
        std::error_code ignored;
        if (entry.is_directory(ignored) && std::filesystem::is_regular_file(entry.path() / "index.json", ignored))
            files.push_back((entry.path() / "index.json").string());
    }
    // Directory order is unspecified; sorting makes the visits repeatable.
    std::sort(files.begin(), files.end());
    for (const auto &file : files)
        if (auto index = readRecord(file, decodeIndex))
            visit(*index);
}

// The file is named by the decimal uid, so uid 7 reads "7.eml". A failed read comes back as an
// error, since an empty text could pass for a message.
Result<std::string> Store::message(std::string_view box, std::string_view accountId, std::uint32_t uid) const {
    return readStoreFile(boxDir(box, accountId) + "/" + std::to_string(uid) + ".eml");
}

Result<void> Store::writeAccounts(const std::vector<Account> &accounts) const {
    return writeJSON(path("accounts.json"), Json(accounts), kFileMode);
}

Result<void> Store::writeSecrets(const std::map<std::string, std::string> &secrets) const {
    Json object = Json::object();
    for (const auto &[id, password] : secrets)  // std::map: already in key order
        object[id] = password;
    return writeJSON(path("secrets.json"), object, kFileMode);
}

// Takes no lock itself: the caller holds indexLock() from loading the index until this returns.
Result<void> Store::writeIndex(std::string_view box, std::string_view accountId, const Index &index) const {
    return writeJSON(boxDir(box, accountId) + "/index.json", Json(index), kFileMode);
}

Result<void> Store::saveAccountLocked(Account account) const {
    auto stored = accounts();
    bool replaced = false;
    for (auto &a : stored) {
        if (base::equalFold(a.email, account.email)) {
            // The stored id must be taken over before the assignment below overwrites it, or the
            // account would lose its link to its folder and password.
            account.id = a.id;
            a = std::move(account);
            replaced = true;
            // The account has been moved from, so the loop must not compare or assign it again.
            break;
        }
    }
    if (!replaced)
        stored.push_back(std::move(account));
    return writeAccounts(stored);
}

Result<void> Store::removeAccount(const Account &account) const {
    // Held until the return. The mutex is not recursive, so a caller that already holds
    // storeLock() must not call this.
    std::lock_guard lock(storeLock_);
    // Both files are read before either is written: rewriting a list that
    // did not read would erase every other account or password in it.
    auto stored = accountsToRewrite();
    if (!stored)
        return base::Error::user("The account list couldn't be read, so the account wasn't removed: " +
                                 stored.error().message());
    auto credentials = secretsToRewrite();
    if (!credentials)
        return base::Error::user("The stored passwords couldn't be read, so the account wasn't removed: " +
                                 credentials.error().message());

    std::erase_if(*stored, [&](const Account &a) { return a.id == account.id; });
    (void)writeAccounts(*stored);

    // Rewritten as it was read, minus the one member: a member that is no
    // text is not this engine's to drop.
    credentials->erase(account.id);
    (void)writeJSON(path("secrets.json"), base::sortedObject(std::move(*credentials)), kFileMode);

    // Tokens are erased under both spellings of the address, lower-cased and as stored.
    if (account.settings.kind == "microsoft") {
        (void)tokens().erase({base::toLower(account.email), account.email});
    }

    // The id names one folder right under the root (checked when accounts
    // are read); checked again here because the removal is recursive.
    if (safeAccountId(account.id)) {
        std::error_code ignored;
        std::filesystem::remove_all(accountDir(account.id), ignored);
    }
    return {};
}

}  // namespace vesk::store
