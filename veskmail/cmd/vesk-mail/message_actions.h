#pragma once
// The steps the commands on one message share: what becomes of the local
// copy once the server has filed the message away, and the folder tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/imap/imap.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

// Drops the message's index items, its message file and its parts folder.
void removeLocal(const store::Store &store, std::string_view box, std::string_view accountId, std::uint32_t uid);
// Whether two server names are the same folder, the inbox in any case.
bool sameBox(std::string_view a, std::string_view b);
// The account's folders as stored, or else as the server lists them.
std::vector<imap::Box> boxesOf(const store::Store &store, std::string_view accountId, imap::Conn &conn);

}  // namespace vesk::mail
