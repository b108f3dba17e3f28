#pragma once
// A small mail store for the mail engine's targets: one account with an
// inbox index, a message file, a mailbox list and quick replies, written
// afresh into the scratch folder before each input.
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "veskmail/base/line_sink.h"
#include "veskmail/store/store.h"

namespace vesk::fuzz {

inline constexpr const char *fixtureAccount = "0a1b2c3d4e";

// The store's root, with every fixture file written anew.
std::string resetMailStore();

// Checks what one served request wrote: every line a data line with the
// request's id and a reply object with "ok"; no internal fault; when the
// request failed, a last reply that says why; a done line with the same id.
void checkServedReplies(const std::vector<std::string> &lines, std::int64_t id, bool ok);

// Keeps every line a request writes, for the checks.
using KeptLines = base::KeptLines;

}  // namespace vesk::fuzz
