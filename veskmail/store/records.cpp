#include "veskmail/store/records.h"

namespace vesk::store {

using base::Json;
using base::readMember;

namespace {

void requireObject(const Json &j, const char *what) {
    if (!j.is_object())
        throw Json::type_error::create(302, std::string(what) + " must be an object, not " + j.type_name(), &j);
}

template <typename T>
void readList(const Json &j, const char *key, std::vector<T> &out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return;
    out = it->template get<std::vector<T>>();
}

}  // namespace

void to_json(Json &j, const Account &a) {
    j = Json::object();
    j["id"] = a.id;
    j["name"] = a.name;
    j["email"] = a.email;
    if (a.demo)
        j["demo"] = true;
    config::appendSettings(j, a.settings);
}

void from_json(const Json &j, Account &a) {
    requireObject(j, "an account");
    readMember(j, "id", a.id);
    readMember(j, "name", a.name);
    readMember(j, "email", a.email);
    readMember(j, "demo", a.demo);
    config::readSettings(j, a.settings);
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
    if (!item.labels.empty())
        j["labels"] = item.labels;
    j["thread"] = item.thread;
}

void from_json(const Json &j, Item &item) {
    requireObject(j, "a message");
    readMember(j, "uid", item.uid);
    readMember(j, "from", item.from);
    readMember(j, "addr", item.addr);
    readMember(j, "subject", item.subject);
    if (auto it = j.find("date"); it != j.end() && !it->is_null())
        item.date = it->get<base::Time>();
    readMember(j, "seen", item.seen);
    readMember(j, "files", item.files);
    readMember(j, "snippet", item.snippet);
    readMember(j, "partial", item.partial);
    readMember(j, "labels", item.labels);
    readMember(j, "thread", item.thread);
}

void to_json(Json &j, const Index &index) {
    j = Json::object();
    j["box"] = index.box;
    j["validity"] = index.validity;
    j["updated"] = index.updated;
    if (index.keep != 0)
        j["keep"] = index.keep;
    if (index.total != 0)
        j["total"] = index.total;
    j["items"] = index.items;
}

void from_json(const Json &j, Index &index) {
    requireObject(j, "an index");
    readMember(j, "box", index.box);
    readMember(j, "validity", index.validity);
    if (auto it = j.find("updated"); it != j.end() && !it->is_null())
        index.updated = it->get<base::Time>();
    readMember(j, "keep", index.keep);
    readMember(j, "total", index.total);
    readList(j, "items", index.items);
}

}  // namespace vesk::store
