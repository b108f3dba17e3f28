#include "veskmail/store/store.h"

#include <chrono>
#include <cstdlib>
#include <openssl/sha.h>

#include "veskmail/base/text.h"
#include "veskmail/store/json_file.h"

namespace vesk::store {

using base::Json;
using base::Result;

namespace {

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

// Decodes a file into T; missing, unreadable or damaged reads as nothing.
template <typename T>
std::optional<T> readRecord(const std::string &path) {
    auto json = readJSON(path);
    if (!json)
        return std::nullopt;
    try {
        return json->get<T>();
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

}  // namespace

std::string boxKey(std::string_view name) {
    if (name.empty() || base::equalFold(name, "INBOX"))
        return "inbox";
    return hexDigest(name, 6);
}

std::string newID(std::string_view address) {
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    return hexDigest(base::toLower(address) + std::to_string(nanos), 5);
}

bool safeAccountId(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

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
    auto stored = readRecord<std::vector<Account>>(path("accounts.json"));
    if (!stored)
        return {};
    std::erase_if(*stored, [](const Account &a) { return !safeAccountId(a.id); });
    return std::move(*stored);
}

std::optional<Account> Store::account(std::string_view id) const {
    for (auto &a : accounts())
        if (a.id == id)
            return a;
    return std::nullopt;
}

std::map<std::string, std::string> Store::secrets() const {
    return readRecord<std::map<std::string, std::string>>(path("secrets.json")).value_or(std::map<std::string, std::string>{});
}

Index Store::loadIndex(std::string_view box, std::string_view accountId) const {
    return readRecord<Index>(boxDir(box, accountId) + "/index.json").value_or(Index{});
}

std::vector<imap::Box> Store::boxes(std::string_view accountId) const {
    return readRecord<std::vector<imap::Box>>(accountDir(accountId) + "/boxes.json").value_or(std::vector<imap::Box>{});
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

Result<void> Store::writeIndex(std::string_view box, std::string_view accountId, const Index &index) const {
    return writeJSON(boxDir(box, accountId) + "/index.json", Json(index), kFileMode);
}

Result<void> Store::saveAccountLocked(Account account) const {
    auto stored = accounts();
    bool replaced = false;
    for (auto &a : stored) {
        if (base::equalFold(a.email, account.email)) {
            account.id = a.id;
            a = std::move(account);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        stored.push_back(std::move(account));
    return writeAccounts(stored);
}

}  // namespace vesk::store
