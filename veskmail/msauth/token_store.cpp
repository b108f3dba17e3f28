#include <map>
#include <memory>
#include <mutex>

#include "veskmail/base/text.h"
#include "veskmail/msauth/msauth.h"

namespace vesk::msauth {

using base::Result;

namespace {

// An access token with this much life left or less is renewed first.
constexpr std::int64_t kRenewBeforeSeconds = 180;

bool current(const Token &token, const base::Time &now) {
    const auto renewFrom = base::Time::fromUnix(now.unixSeconds() + kRenewBeforeSeconds, now.nanos());
    return !token.access.empty() && token.expiry > renewFrom;
}

// The renewals of one address in one file take turns, so a token is renewed
// once however many tasks find it due at the same time.
std::mutex &renewalLock(const std::string &path, const std::string &address) {
    static std::mutex registryLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(registryLock);
    auto &entry = locks[path + '\n' + address];
    if (!entry)
        entry = std::make_unique<std::mutex>();
    return *entry;
}

}  // namespace

Store::Store(std::string path, Now now) : file_(std::move(path)), now_(std::move(now)) {}

std::optional<Token> Store::Get(std::string_view address) const { return file_.get(address); }

Result<void> Store::Put(std::string_view address, const Token &token) const { return file_.put(address, token); }

Result<std::string> Store::Access(const base::Context &context, const Client &client, std::string_view address) const {
    auto stored = Get(address);
    if (!stored)
        return notSignedIn();
    if (current(*stored, now_()))
        return stored->access;

    std::lock_guard turn(renewalLock(file_.path(), base::toLower(address)));
    // Another task may have renewed it, or the account gone, while this one waited.
    stored = Get(address);
    if (!stored)
        return notSignedIn();
    if (current(*stored, now_()))
        return stored->access;
    auto renewed = client.Renew(context, *stored);
    if (!renewed)
        return std::move(renewed).error();
    auto replaced = file_.replace(address, *stored, *renewed);
    if (!replaced)
        return std::move(replaced).error();
    // Not written: the account was removed meanwhile, or signed in anew,
    // and the renewed token belongs to neither.
    if (!*replaced && !Get(address))
        return notSignedIn();
    return renewed->access;
}

}  // namespace vesk::msauth
