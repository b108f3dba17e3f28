#pragma once
// The records of a decoded message: what the read command sends as its
// "message" member, the attachments saved beside it, and the web pictures the
// engine has already downloaded for it.

#include <string>
#include <vector>

#include "veskmail/base/json.h"
#include "veskmail/base/time.h"

namespace vesk::msg {

// One saved attachment or inline picture.
struct File {
    std::string name;  // sanitised; "cid:<id>|<name>" while the HTML is cleaned
    std::string type;  // lower case, no parameters
    std::int64_t size = 0;
    std::string path;  // empty when no folder was given or the write failed
    bool isInline = false;  // written as "inline": the part had a Content-ID
};

struct Message {
    std::string from;
    std::string addr;
    std::string replyTo;
    std::string to;
    std::string cc;
    std::string subject;
    base::Time date;
    std::string messageId;
    std::string references;
    std::string text;
    std::string html;
    std::vector<File> files;
    std::string snippet;
};

// A downloaded web picture; an empty Path means the cached file could not be read.
struct WebImage {
    std::string Path;
    int W = 0;
    int H = 0;
};

// Every member, always, in the record's order.
void to_json(base::Json &j, const File &file);
void to_json(base::Json &j, const Message &message);

}  // namespace vesk::msg
