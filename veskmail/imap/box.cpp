#include "veskmail/imap/box.h"

namespace vesk::imap {

void to_json(base::Json &j, const Box &box) {
    j = base::Json::object();
    j["Name"] = box.name;
    j["Label"] = box.label;
    j["Kind"] = box.kind;
    j["Special"] = box.special;
}

void from_json(const base::Json &j, Box &box) {
    if (!j.is_object())
        throw base::Json::type_error::create(302, std::string("a folder must be an object, not ") + j.type_name(), &j);
    base::readMember(j, "Name", box.name);
    base::readMember(j, "Label", box.label);
    base::readMember(j, "Kind", box.kind);
    base::readMember(j, "Special", box.special);
}

}  // namespace vesk::imap
