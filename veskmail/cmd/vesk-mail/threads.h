#pragma once
// Thread keys: messages with equal keys form one conversation.

#include <string>
#include <string_view>

#include "veskmail/store/records.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

// The first identifier of References, else of In-Reply-To, else the
// Message-ID; without any (or when the header block does not read) "s:" and
// the subject without its reply and forward prefixes, trimmed, lower-cased.
std::string threadKey(std::string_view header, std::string_view subject);
// The bytes before the first blank line (CRLF CRLF, else LF LF), else all.
std::string_view headerOf(std::string_view message);
// Fills the empty keys of an index's items from their message files ("u:"
// and the UID when a file cannot be read); true when any key was filled.
bool ensureThreads(const store::Store &store, std::string_view box, store::Index &index, std::string_view accountId);
// Copies the keys of keyed into the items of current that still lack one,
// matched by UID, when both indexes are of the same UIDVALIDITY (current may
// have been rewritten since keyed was read); true when any key was copied.
bool adoptThreads(store::Index &current, const store::Index &keyed);

}  // namespace vesk::mail
