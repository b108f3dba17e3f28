#pragma once
// Content-Type and Content-Disposition values (RFC 2045, RFC 2183) with
// RFC 2231 parameter continuations and charsets.

#include <map>
#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace vesk::msg::internal {

struct MediaType {
    std::string type;                           // lower case: "text/html", "attachment"
    std::map<std::string, std::string> params;  // lower-case names, decoded values

    std::string param(const std::string &name) const {
        auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    }
};

// Fails on a value without a type, on a malformed or repeated parameter.
base::Result<MediaType> parseMediaType(std::string_view text);

}  // namespace vesk::msg::internal
