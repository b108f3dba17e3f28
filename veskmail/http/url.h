#pragma once
// URL pieces the client needs, through libcurl's own parser so that we and
// libcurl agree on what a URL means. Internal to http.

#include <cstdint>
#include <string>

#include "veskmail/base/result.h"

namespace vesk::http {

struct ParsedUrl {
    std::string scheme;  // "http" or "https"
    std::string host;    // without IPv6 brackets
    std::uint16_t port = 0;
    std::string withoutQuery;  // scheme, host, port and path: safe to show
};

// Only http and https URLs are accepted.
base::Result<ParsedUrl> parseUrl(const std::string &url);
// A redirect's Location, relative or absolute, against the URL it came from.
base::Result<std::string> resolveReference(const std::string &base, const std::string &reference);

}  // namespace vesk::http
