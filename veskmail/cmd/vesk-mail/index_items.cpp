#include "veskmail/cmd/vesk-mail/index_items.h"

#include "veskmail/cmd/vesk-mail/threads.h"
#include "veskmail/msg/decode.h"
#include "veskmail/store/json_file.h"
#include "veskmail/store/store.h"

namespace vesk::mail {

std::string messageFileName(std::uint32_t uid) { return std::to_string(uid) + ".eml"; }
std::string filesFolderName(std::uint32_t uid) { return std::to_string(uid) + ".files"; }

store::Item itemFrom(const imap::Fetched &fetched, const std::string &boxFolder) {
    const msg::HeaderSummary header = msg::Header(fetched.header);
    store::Item item;
    item.uid = fetched.uid;
    item.from = header.name;
    item.addr = header.address;
    item.subject = header.subject;
    item.date = header.date.isZero() ? fetched.date : header.date;
    item.thread = threadKey(fetched.header, header.subject);
    item.seen = fetched.seen;
    item.labels = fetched.labels;
    if (fetched.raw.empty())
        return item;
    // Through a ".tmp" and a rename: a message file that is there is whole,
    // since a sync never fetches a message again whose file exists.
    (void)store::replaceFile(boxFolder + "/" + messageFileName(fetched.uid), fetched.raw, store::kFileMode);
    if (auto decoded = msg::ParseWeb(fetched.raw, "")) {
        item.snippet = decoded->snippet;
        item.files = !decoded->files.empty();
    }
    item.partial = fetched.partial;
    return item;
}

}  // namespace vesk::mail
