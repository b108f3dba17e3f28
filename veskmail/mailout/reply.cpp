/*
 * Assembles an SMTP reply line by line. State is kept between calls to add, which gives an empty
 * optional until the last line arrives and then hands out the reply and starts over.
 */
#include "veskmail/mailout/reply.h"

#include "veskmail/base/quote.h"

namespace vesk::mailout {

namespace {

base::Error malformed(std::string_view line) {
    return base::Error::other("the mail server sent a malformed reply: " + base::quote(line));
}

}  // namespace

base::Result<std::optional<Reply>> ReplyParser::add(std::string_view line) {
    if (line.size() < 3 || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return malformed(line);
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return malformed(line);
        code = code * 10 + (line[i] - '0');
    }
    // Later lines must repeat the first code: "250-one" followed by "251 two" is malformed.
    if (code < 100 || (started_ && code != reply_.code))
        return malformed(line);
    if (started_)
        reply_.text += '\n';
    reply_.code = code;
    reply_.text += line.size() > 4 ? line.substr(4) : std::string_view();
    started_ = true;
    if (line.size() > 3 && line[3] == '-')
        return std::optional<Reply>();
    // The state is reset before returning, so the next line begins a new reply.
    Reply done = std::move(reply_);
    reply_ = {};
    started_ = false;
    return std::optional<Reply>(std::move(done));
}

std::string describe(const Reply &reply) {
    return std::to_string(reply.code) + " " + reply.text;
}

}  // namespace vesk::mailout
