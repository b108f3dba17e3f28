/*
 * Converts the store's records to and from JSON. Encoding assigns members to an empty object one
 * after another, and the order of those assignments is the order in the written text. Decoding
 * starts from a default record, lets each reader fill one member, and passes their results
 * together to base::decoded, which gives either the record or an error.
 */
#include "veskmail/store/records.h"

namespace vesk::store {

using base::Json;
using base::readMember;
using base::Result;

void to_json(Json &j, const Account &a) {
    j = Json::object();
    j["id"] = a.id;
    j["name"] = a.name;
    j["email"] = a.email;
    if (a.demo)
        j["demo"] = true;
    // Settings join the same object instead of a nested one, so a setting must not share a key
    // with a member set above.
    config::appendSettings(j, a.settings);
}

Result<Account> decodeAccount(const Json &j) {
    Account a;
    return base::decoded(a, {
        base::requireObject(j, "an account"),
        readMember(j, "id", a.id),
        readMember(j, "name", a.name),
        readMember(j, "email", a.email),
        readMember(j, "demo", a.demo),
        config::readSettings(j, a.settings),
    });
}

void to_json(Json &j, const Item &item) {
    j = Json::object();
    j["uid"] = item.uid;
    j["from"] = item.from;
    j["addr"] = item.addr;
    j["subject"] = item.subject;
    j["date"] = item.date;
    j["seen"] = item.seen;
    j["files"] = item.files;
    j["snippet"] = item.snippet;
    j["partial"] = item.partial;
    // An absent list decodes to the default empty one, so leaving it out loses nothing.
    if (!item.labels.empty())
        j["labels"] = item.labels;
    j["thread"] = item.thread;
}

Result<Item> decodeItem(const Json &j) {
    Item item;
    return base::decoded(item, {
        base::requireObject(j, "a message"),
        readMember(j, "uid", item.uid),
        readMember(j, "from", item.from),
        readMember(j, "addr", item.addr),
        readMember(j, "subject", item.subject),
        readMember(j, "date", item.date),
        readMember(j, "seen", item.seen),
        readMember(j, "files", item.files),
        readMember(j, "snippet", item.snippet),
        readMember(j, "partial", item.partial),
        readMember(j, "labels", item.labels),
        readMember(j, "thread", item.thread),
    });
}

void to_json(Json &j, const Index &index) {
    j = Json::object();
    j["box"] = index.box;
    j["validity"] = index.validity;
    j["updated"] = index.updated;
    // Zero is also the default on decoding, so an absent keep or total reads back as 0.
    if (index.keep != 0)
        j["keep"] = index.keep;
    if (index.total != 0)
        j["total"] = index.total;
    j["items"] = index.items;
}

Result<Index> decodeIndex(const Json &j) {
    Index index;
    // Items go through decodeItem one by one, and a single bad item fails the whole index.
    return base::decoded(index, {
        base::requireObject(j, "an index"),
        readMember(j, "box", index.box),
        readMember(j, "validity", index.validity),
        readMember(j, "updated", index.updated),
        readMember(j, "keep", index.keep),
        readMember(j, "total", index.total),
        readMember(j, "items", index.items, decodeItem),
    });
}

}  // namespace vesk::store
