#pragma once
// Files from the tablet for outgoing mail: only from the person's
// Documents, the stock document store and the engine's own saved message
// files, never from anywhere else (the engine's secrets included).

#include <optional>
#include <string>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/base/result.h"
#include "veskmail/mailout/mail.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

struct Attachment {
    std::string path;
    std::string name;
    std::string type;
};
base::Result<Attachment> decodeAttachment(const base::Json &j);

// The mail store root, its sibling Documents and the stock document store.
std::vector<std::string> attachRoots(const store::Store &store);
// The path to read, links resolved, when the file may be attached.
std::optional<std::string> attachable(const store::Store &store, const std::string &path);
base::Result<std::vector<mailout::File>> readAttachments(const store::Store &store,
                                                         const std::vector<Attachment> &attachments);
// The media type of a file name's extension; empty when unknown.
std::string mediaTypeOf(const std::string &name);

}  // namespace vesk::mail
