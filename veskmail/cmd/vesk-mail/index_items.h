#pragma once
// Index items made from messages fetched from the server.

#include <string>

#include "veskmail/imap/imap.h"
#include "veskmail/store/records.h"

namespace vesk::mail {

// The message file of a UID within a box folder.
std::string messageFileName(std::uint32_t uid);
std::string filesFolderName(std::uint32_t uid);

// An item from the fetched header; when the text was fetched too, it is
// stored as the message file (a failed write leaves the item without one)
// and gives the snippet and the files flag.
store::Item itemFrom(const imap::Fetched &fetched, const std::string &boxFolder);

}  // namespace vesk::mail
