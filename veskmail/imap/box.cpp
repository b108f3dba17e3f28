#include "veskmail/imap/box.h"

namespace vesk::imap {

void to_json(base::Json &j, const Box &box) {
    j = base::Json::object();
    j["Name"] = box.name;
    j["Label"] = box.label;
    j["Kind"] = box.kind;
    j["Special"] = box.special;
}

base::Result<Box> decodeBox(const base::Json &j) {
    Box box;
    return base::decoded(box, {
        base::requireObject(j, "a folder"),
        base::readMember(j, "Name", box.name),
        base::readMember(j, "Label", box.label),
        base::readMember(j, "Kind", box.kind),
        base::readMember(j, "Special", box.special),
    });
}

}  // namespace vesk::imap
