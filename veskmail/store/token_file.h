#pragma once
// tokens.json: the Microsoft sign-in tokens by lower-cased address, written
// compact with mode 0600. Every TokenFile of one path shares one lock, so
// the sign-in, every renewal and an account's removal take turns on the
// file and none of them loses another's change.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"
#include "veskmail/base/time.h"

namespace vesk::store {

struct Token {
    std::string access;
    std::string refresh;
    base::Time expiry;  // when the access token runs out

    friend bool operator==(const Token &, const Token &) = default;
};

base::Json tokenJson(const Token &token);
base::Result<Token> decodeToken(const base::Json &j);

class TokenFile {
public:
    explicit TokenFile(std::string path);

    const std::string &path() const { return path_; }

    // The entry of the address in any letter case; nothing when the file or
    // the entry does not read.
    std::optional<Token> get(std::string_view address) const;
    // Sets the entry of the lower-cased address. A file that does not read
    // counts as empty; the other entries stay as they were read.
    base::Result<void> put(std::string_view address, const Token &token) const;
    // Replaces the entry only while it is still the one a renewal started
    // from: false (and nothing written) once the entry is gone or changed,
    // so a renewal never brings back a removed account's token.
    base::Result<bool> replace(std::string_view address, const Token &old, const Token &renewed) const;
    // Deletes the members of exactly those names. A file that does not read
    // as an object is left alone.
    base::Result<void> erase(const std::vector<std::string> &names) const;

private:
    std::string path_;
    std::mutex &lock_;
};

}  // namespace vesk::store
