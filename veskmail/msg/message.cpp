/*
 * Turns a decoded message and its saved files into JSON objects, with the conversion for one file
 * reused for each entry in the message's list.
 */
#include "veskmail/msg/message.h"

namespace vesk::msg {

void to_json(base::Json &j, const File &file) {
    j = base::Json::object();
    j["name"] = file.name;
    j["type"] = file.type;
    j["size"] = file.size;
    j["path"] = file.path;
    j["inline"] = file.isInline;
}

void to_json(base::Json &j, const Message &message) {
    j = base::Json::object();
    j["from"] = message.from;
    j["addr"] = message.addr;
    j["replyTo"] = message.replyTo;
    j["to"] = message.to;
    j["cc"] = message.cc;
    j["subject"] = message.subject;
    j["date"] = message.date;
    j["messageId"] = message.messageId;
    j["references"] = message.references;
    j["text"] = message.text;
    j["html"] = message.html;
    // Set before the loop so that a message without files still carries an empty array under this
    // key.
    j["files"] = base::Json::array();
    for (const File &file : message.files)
        j["files"].push_back(file);
    j["snippet"] = message.snippet;
}

}  // namespace vesk::msg
