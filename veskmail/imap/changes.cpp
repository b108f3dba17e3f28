// Commands that change a mailbox: moving, deleting, storing a message.

#include <fmt/format.h>

#include "veskmail/base/text.h"
#include "veskmail/imap/imap.h"

namespace vesk::imap {
namespace {

using base::Error;

base::Result<void> done(const base::Result<std::vector<Response>> &reply) {
    if (!reply) {
        return reply.error();
    }
    return {};
}

std::string_view afterTag(std::string_view line, std::string_view tag) {
    return base::trimSpace(line.substr(tag.size() + 1));
}

}  // namespace

base::Result<void> Conn::Delete(std::uint32_t uid, std::string_view destination) {
    const std::string id = std::to_string(uid);
    if (!destination.empty()) {
        if (capable("MOVE")) {
            return done(cmd({text("UID MOVE " + id + " "), str(std::string(destination))}));
        }
        if (auto copied = done(cmd({text("UID COPY " + id + " "), str(std::string(destination))})); !copied) {
            return copied;
        }
    }
    if (auto flagged = done(cmd("UID STORE " + id + " +FLAGS.SILENT (\\Deleted)")); !flagged) {
        return flagged;
    }
    return done(cmd(capable("UIDPLUS") ? "UID EXPUNGE " + id : std::string("EXPUNGE")));
}

base::Result<void> Conn::Append(std::string_view box, std::string_view message, bool seen) {
    const std::string tag = nextTag();
    startDeadline(timeouts_.command);
    const std::string name(box);
    // A name that cannot go quoted goes as a literal of its own first.
    std::string line = tag + " APPEND ";
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        line += fmt::format("{{{}}}\r\n", name.size());
        if (auto sent = write(line); !sent) {
            return sent;
        }
        line.clear();
        while (true) {
            auto got = readLine();
            if (!got) {
                return got.error();
            }
            if (got->starts_with(tag + " ")) {
                return Error::refused(std::string(afterTag(*got, tag)));
            }
            if (got->starts_with('+')) {
                break;
            }
        }
        line = name;
    } else {
        line += quoteBox(name);
    }
    line += fmt::format(" {}{{{}}}\r\n", seen ? "(\\Seen) " : "", message.size());
    if (auto sent = write(line); !sent) {
        return sent;
    }
    bool sentMessage = false;
    while (true) {
        auto got = readLine();
        if (!got) {
            return got.error();
        }
        if (got->starts_with(tag + " ")) {
            const auto reply = afterTag(*got, tag);
            if (sentMessage && reply.size() >= 2 && base::equalFoldAscii(reply.substr(0, 2), "OK")) {
                return {};
            }
            return Error::refused(std::string(reply));
        }
        if (got->starts_with('+') && !sentMessage) {
            if (auto sent = write(message); !sent) {
                return sent;
            }
            if (auto sent = write("\r\n"); !sent) {
                return sent;
            }
            sentMessage = true;
        }
    }
}

}  // namespace vesk::imap
