#pragma once
// SMTP replies as servers send them: one or more lines "ddd-text", the
// last "ddd text" (or the bare code), every line with the same code.

#include <optional>
#include <string>
#include <string_view>

#include "veskmail/base/result.h"

namespace vesk::mailout {

struct Reply {
    int code = 0;
    std::string text;  // the lines' texts joined by "\n"
};

// Collects the lines of one reply.
class ReplyParser {
public:
    // Takes one line without its line end; the reply once its last line came.
    base::Result<std::optional<Reply>> add(std::string_view line);

private:
    Reply reply_;
    bool started_ = false;
};

// "250 ok" as error texts show a reply.
std::string describe(const Reply &reply);

}  // namespace vesk::mailout
