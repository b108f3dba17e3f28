// Commands that change a mailbox: moving, deleting, storing a message.

#include "veskmail/imap/imap.h"

namespace vesk::imap {
namespace {

base::Result<void> done(const base::Result<std::vector<Response>> &reply) {
    if (!reply) {
        return reply.error();
    }
    return {};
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
    // A refusal before the server asks for the literal leaves the message unsent.
    return done(cmd({text("APPEND "), str(std::string(box)), text(seen ? " (\\Seen) " : " "),
                     literal(std::string(message))}));
}

}  // namespace vesk::imap
