#pragma once
// RFC 5322 header blocks: the fields of a message or of a MIME part, and the
// body that follows them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veskmail/base/result.h"

namespace vesk::msg::internal {

class HeaderMap {
public:
    void add(std::string name, std::string value);
    // The first value of a field (names compare without case); empty when absent.
    std::string_view get(std::string_view name) const;
    bool empty() const { return fields_.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> fields_;  // names lower-cased, values unfolded
};

struct RawMessage {
    HeaderMap header;
    std::string_view body;  // a view into the text that was read
};

// A message: at least one field, then up to a blank line (CRLF or LF); a
// block without the blank line has an empty body. A line that is neither a
// field nor a continuation makes it unreadable.
base::Result<RawMessage> readMessage(std::string_view raw);
// A MIME part, whose header may be empty.
base::Result<RawMessage> readPart(std::string_view raw);

}  // namespace vesk::msg::internal
