#pragma once
// RFC 5322 addresses and address lists, with RFC 2047 words in display
// names and UTF-8 anywhere (RFC 6532).

#include <string>
#include <string_view>
#include <vector>

#include "veskmail/base/result.h"
#include "veskmail/msg/header_block.h"

namespace vesk::msg::internal {

struct Address {
    std::string name;     // decoded display name, or the comment after a bare address
    std::string address;  // local@domain, the local part without its quotes
};

base::Result<std::vector<Address>> parseAddressList(std::string_view text);
// Exactly one mailbox (a group of one counts).
base::Result<Address> parseAddress(std::string_view text);

// The bare addresses of a header field joined by ", "; its decoded text when
// it does not parse; empty when absent.
std::string addresses(const HeaderMap &header, std::string_view key);

// Display name (the address when there is none) and address of a sender;
// the decoded text and no address when it does not parse.
Address sender(std::string_view value);

}  // namespace vesk::msg::internal
