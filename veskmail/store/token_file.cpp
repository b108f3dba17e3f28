/*
 * Keeps sign-in tokens in one JSON object on disk, keyed by address. A change takes the path's
 * lock, reads the whole object, edits it in memory and writes the whole object back while still
 * holding the lock, so no other change in this process can slip in between. Entries are decoded
 * only when looked up, which lets members that are not valid tokens pass through a rewrite. The
 * lock does not reach other processes.
 */
#include "veskmail/store/token_file.h"

#include <filesystem>
#include <map>
#include <memory>

#include "veskmail/base/text.h"
#include "veskmail/store/json_file.h"
#include "veskmail/store/store.h"

namespace vesk::store {

using base::Json;
using base::Result;

namespace {

// One lock per token file for the whole process, whichever value reaches it.
std::mutex &fileLock(const std::string &path) {
    static std::mutex registryLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code ignored;
    // Makes spellings of one path share a key: "mail/../mail/tokens.json" and "mail/tokens.json"
    // both end in "mail/tokens.json". Symbolic links are not resolved, so a linked path gets a
    // lock of its own.
    std::string key = std::filesystem::absolute(path, ignored).lexically_normal().string();
    if (key.empty())
        key = path;
    std::lock_guard lock(registryLock);
    auto &entry = locks[key];
    if (!entry)
        entry = std::make_unique<std::mutex>();
    // Entries are never removed from the map, so the reference a TokenFile holds stays valid after
    // registryLock is released.
    return *entry;
}

// The file's object; anything that does not read as one is empty.
Json load(const std::string &path) {
    auto json = readJSON(path);
    if (!json || !json->is_object())
        return Json::object();
    return std::move(*json);
}

Result<void> write(const std::string &path, Json tokens) {
    auto text = base::encodeLine(base::sortedObject(std::move(tokens)));
    // An encoding failure returns before the file is touched.
    if (!text)
        return std::move(text).error();
    return replaceFile(path, *text, kFileMode);
}

std::optional<Token> entry(const Json &tokens, const std::string &key) {
    auto it = tokens.find(key);
    if (it == tokens.end())
        return std::nullopt;
    auto token = decodeToken(*it);
    if (!token)
        return std::nullopt;
    return std::move(*token);
}

}  // namespace

Json tokenJson(const Token &token) {
    Json j = Json::object();
    j["Access"] = token.access;
    j["Refresh"] = token.refresh;
    j["Expiry"] = token.expiry;
    return j;
}

Result<Token> decodeToken(const Json &j) {
    if (auto object = base::requireObject(j, "a token"); !object)
        return std::move(object).error();
    Token token;
    return base::decoded(token, {base::readMember(j, "Access", token.access),
                                 base::readMember(j, "Refresh", token.refresh),
                                 base::readMember(j, "Expiry", token.expiry)});
}

// path_ must stay declared before lock_, because members are initialised in declaration order and
// fileLock reads path_.
TokenFile::TokenFile(std::string path) : path_(std::move(path)), lock_(fileLock(path_)) {}

std::optional<Token> TokenFile::get(std::string_view address) const {
    std::lock_guard lock(lock_);
    return entry(load(path_), base::toLower(address));
}

Result<void> TokenFile::put(std::string_view address, const Token &token) const {
    std::lock_guard lock(lock_);
    Json tokens = load(path_);
    tokens[base::toLower(address)] = tokenJson(token);
    return write(path_, std::move(tokens));
}

Result<bool> TokenFile::replace(std::string_view address, const Token &old, const Token &renewed) const {
    std::lock_guard lock(lock_);
    Json tokens = load(path_);
    const std::string key = base::toLower(address);
    // An empty optional differs from any token, so a missing or undecodable entry also ends here.
    if (entry(tokens, key) != old)
        return false;
    tokens[key] = tokenJson(renewed);
    if (auto written = write(path_, std::move(tokens)); !written)
        return std::move(written).error();
    return true;
}

Result<void> TokenFile::erase(const std::vector<std::string> &names) const {
    std::lock_guard lock(lock_);
    auto tokens = readJSON(path_);
    // Returning here instead of using load keeps a damaged file from being overwritten with an
    // empty object.
    if (!tokens || !tokens->is_object())
        return {};
    for (const auto &name : names)
        tokens->erase(name);
    return write(path_, std::move(*tokens));
}

}  // namespace vesk::store
