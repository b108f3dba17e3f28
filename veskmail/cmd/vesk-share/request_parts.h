#pragma once
// The few pieces of a request that are read here rather than by the HTTP
// library: a form field, a cookie, an HTTP date and the upload's Origin.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::share {

// The first value of key in an application/x-www-form-urlencoded body,
// percent- and plus-decoded; empty when absent.
std::string formValue(std::string_view body, std::string_view key);
// The value of the first cookie called name in a Cookie header.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

std::string httpDate(std::time_t t);
// IMF-fixdate only ("Sun, 06 Nov 1994 08:49:37 GMT").
std::optional<std::time_t> parseHttpDate(std::string_view text);

// An Origin that is absent, empty or "null" is accepted; any other must be
// "<scheme>://" followed by exactly the Host header.
bool originAllowed(std::string_view origin, std::string_view host);

std::string htmlEscape(std::string_view text);
std::string trimSpaces(std::string_view text);

}  // namespace vesk::share
