/*
 * Carries out the commands that mark, delete, archive or move one message. The server step runs
 * first, inside withBox, and any change to the message's local copy comes after it, so an error on
 * the server ends the command with that copy still in place. Delete, archive and move share
 * conn.Delete, which files the message under the folder name it is given, and removeLocal, which
 * then drops the local copy. An index is changed by loading, editing and writing it under the
 * store's index lock.
 */
#include "veskmail/cmd/vesk-mail/message_actions.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "veskmail/base/json.h"
#include "veskmail/base/text.h"
#include "veskmail/cmd/vesk-mail/commands.h"
#include "veskmail/cmd/vesk-mail/imap_account.h"

namespace vesk::mail {

using base::Json;

void removeLocal(const store::Store &store, std::string_view box, std::string_view accountId, std::uint32_t uid) {
    // Held from load to write, so a change that another request makes to this index under the lock
    // can't be lost in between.
    std::lock_guard lock(store.indexLock());
    store::Index index = store.loadIndex(box, accountId);
    std::erase_if(index.items, [uid](const store::Item &item) { return item.uid == uid; });
    (void)store.writeIndex(box, accountId, index);
    const std::filesystem::path dir = store.boxDir(box, accountId);
    std::error_code ignored;
    // The error_code forms report failures without throwing, and a missing file or folder is no
    // error, so both removals can run for a message that never had either.
    std::filesystem::remove(dir / (std::to_string(uid) + ".eml"), ignored);
    std::filesystem::remove_all(dir / (std::to_string(uid) + ".files"), ignored);
}

namespace {

// An empty name means the inbox. IMAP ignores case only for INBOX, so "Work" and "work" stay two
// folders.
std::string inboxFolded(std::string_view name) {
    if (name.empty() || base::equalFold(name, "INBOX"))
        return "INBOX";
    return std::string(name);
}

void emitOk(Req &req) {
    Json reply = Json::object();
    reply["ok"] = true;
    req.emit(reply);
}

// Changes the flag on the server alone; the index is left to the caller. The .SILENT form asks the
// server not to send the new flags back.
void setSeen(Req &req, const Args &args, bool seen) {
    const std::string command = std::string("UID STORE ") + std::to_string(args.uid) +
                                (seen ? " +FLAGS.SILENT (\\Seen)" : " -FLAGS.SILENT (\\Seen)");
    withBox(req, args.word(1), args.word(2), [&](imap::Conn &conn, const store::Account &) -> base::Result<void> {
        if (auto done = conn.cmd(command); !done)
            return done.error();
        return {};
    });
}

// Goes by the IMAP host, so an address on its own domain counts too when Gmail serves it.
bool isGmail(const store::Account &account) {
    const std::string host = base::toLower(account.settings.imapHost);
    return host.find("gmail") != std::string::npos || host.find("googlemail") != std::string::npos;
}

// The archive folder of the list, or empty when it has none.
std::string archiveIn(const std::vector<imap::Box> &boxes, bool gmail) {
    // Archiving on Gmail means leaving the message in its All Mail folder, hence the other role.
    // In both loops the last match wins, and names are tried only when no folder has the role.
    const std::string role = gmail ? "all" : "archive";
    std::string found;
    for (const auto &box : boxes)
        if (box.special == role)
            found = box.name;
    if (!found.empty())
        return found;
    for (const auto &box : boxes)
        if (base::equalFold(box.label, "Archive") || base::equalFold(box.name, "Archive"))
            found = box.name;
    return found;
}

}  // namespace

bool sameBox(std::string_view a, std::string_view b) { return inboxFolded(a) == inboxFolded(b); }

// A failed listing comes back as an empty list, the same as an account without folders.
std::vector<imap::Box> boxesOf(const store::Store &store, std::string_view accountId, imap::Conn &conn) {
    auto boxes = store.boxes(accountId);
    if (!boxes.empty())
        return boxes;
    return conn.Boxes().value_or(std::vector<imap::Box>{});
}

void cmdSeen(Req &req, const Args &args) {
    setSeen(req, args, true);
    emitOk(req);
}

void cmdUnseen(Req &req, const Args &args) {
    setSeen(req, args, false);
    const store::Store &store = req.store();
    const store::Account account = req.account(args.word(1));
    {
        std::lock_guard lock(store.indexLock());
        store::Index index = store.loadIndex(args.word(2), account.id);
        for (auto &item : index.items)
            if (item.uid == args.uid)
                item.seen = false;
        if (auto written = store.writeIndex(args.word(2), account.id, index); !written)
            req.fail(written.error());
    }
    emitOk(req);
}

void cmdDelete(Req &req, const Args &args) {
    const std::string &box = args.word(2);
    withBox(req, args.word(1), box, [&](imap::Conn &conn, const store::Account &account) -> base::Result<void> {
        std::string trash;
        for (const auto &candidate : boxesOf(req.store(), account.id, conn))
            if (candidate.special == "trash")
                trash = candidate.name;
        // Deleting in the trash itself, or with no trash folder, leaves the name empty, and
        // conn.Delete then removes the message for good.
        if (base::equalFold(trash, box))
            trash.clear();
        return conn.Delete(args.uid, trash);
    });
    removeLocal(req.store(), box, req.account(args.word(1)).id, args.uid);
    emitOk(req);
}

void cmdArchive(Req &req, const Args &args) {
    const std::string &box = args.word(2);
    std::string destination;
    withBox(req, args.word(1), box, [&](imap::Conn &conn, const store::Account &account) -> base::Result<void> {
        destination = archiveIn(boxesOf(req.store(), account.id, conn), isGmail(account));
        if (destination.empty()) {
            destination = "Archive";
            if (auto created = conn.Create(destination); !created)
                return created;
            // The next sync lists the folders again, the new one among them.
            std::error_code ignored;
            std::filesystem::remove(req.store().accountDir(account.id) + "/boxes.json", ignored);
            // conn.Delete names the message by UID, which counts only within the selected folder,
            // so the source is selected again after the create.
            if (auto selected = conn.Select(box); !selected)
                return selected;
        }
        // The destination is known only at this point; the refusal still comes before conn.Delete,
        // so the message stays where it is.
        if (sameBox(destination, box))
            return base::Error::user("This message is already archived.");
        return conn.Delete(args.uid, destination);
    });
    const store::Account account = req.account(args.word(1));
    if (!account.demo)
        removeLocal(req.store(), box, account.id, args.uid);
    Json reply = Json::object();
    reply["ok"] = true;
    reply["to"] = destination;
    req.emit(reply);
}

void cmdMove(Req &req, const Args &args) {
    const std::string &box = args.word(2);
    const std::string &destination = args.word(4);
    // Without a destination the server step would delete the message.
    if (destination.empty())
        req.fail(base::Error::user("Choose the folder to move the message to."));
    // Like the test above, this comes before withBox, so a refused move never gets to the server
    // step.
    if (sameBox(destination, box))
        req.fail(base::Error::user("The message is already in that folder."));
    withBox(req, args.word(1), box, [&](imap::Conn &conn, const store::Account &) -> base::Result<void> {
        return conn.Delete(args.uid, destination);
    });
    removeLocal(req.store(), box, req.account(args.word(1)).id, args.uid);
    emitOk(req);
}

}  // namespace vesk::mail
