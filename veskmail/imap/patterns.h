#pragma once
// The response patterns shared by the mailbox operations, built once. They
// read responses byte for byte: servers send names and words in any
// encoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "veskmail/base/time.h"

namespace vesk::imap::internal {

const RE2::Options &latin1();

// The first match of a pattern with one number group, as a 32-bit number.
std::optional<std::uint32_t> uidOf(std::string_view text);
std::optional<std::int64_t> sizeOf(std::string_view text);
std::optional<std::uint32_t> validityOf(std::string_view text);
std::optional<std::int64_t> existsOf(std::string_view text);
// The text inside FLAGS (...); nothing without it.
std::optional<std::string> flagsOf(std::string_view text);
// INTERNALDATE read in the IMAP date-time form; the zero time when it does not read.
base::Time internalDateOf(std::string_view text);

}  // namespace vesk::imap::internal
