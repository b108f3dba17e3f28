#pragma once
// Decoding of received mail for reading. Nothing here fails on malformed
// input: every defect falls back to a plain reading, and only a message that
// is no RFC 5322 message at all is an error. Nothing here talks to the network.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/result.h"
#include "veskmail/base/time.h"
#include "veskmail/msg/message.h"

namespace vesk::msg {

// Given the web-picture URLs of a message's HTML, the pictures already on the
// tablet, by URL.
using Fetch = std::function<std::map<std::string, WebImage>(const std::vector<std::string> &urls)>;

// Decodes a whole stored message. Attachments and inline pictures are written
// into dir (nothing is written when it is empty); fetch may be empty.
base::Result<Message> ParseWeb(std::string_view raw, const std::string &dir, const Fetch &fetch = {});

struct HeaderSummary {
    std::string name;     // as "from" of Message
    std::string address;  // as "addr"
    std::string subject;
    base::Time date;      // zero when missing or unreadable
};
// Sender, subject and date of a header block fetched without its body; all
// empty when the block does not read.
HeaderSummary Header(std::string_view block);

// Raw bytes under a charset label, as UTF-8.
std::string Decode(std::string_view raw, std::string_view label);

// A one-line preview of a plain text.
std::string Snippet(std::string_view text);

}  // namespace vesk::msg
