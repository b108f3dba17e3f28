#include "veskmail/cmd/vesk-mail/commands.h"

#include "veskmail/base/quote.h"

namespace vesk::mail {

void cmdUnavailable(Req &req, const Args &args) {
    req.fail(base::Error::user(base::quote(args.word(0)) + " isn't available in this version of the mail engine yet."));
}

const CommandTable &commands() {
    static const CommandTable table = {
        {"detect", {cmdUnavailable}},
        {"add", {cmdUnavailable}},
        {"ms-signin", {cmdUnavailable}},
        {"accounts", {cmdAccounts}},
        {"remove", {cmdRemove}},
        {"sync", {cmdUnavailable}},
        {"list", {cmdList}},
        {"unread", {cmdUnread}},
        {"read", {cmdUnavailable, true}},
        {"prefetch", {cmdUnavailable}},
        {"seen", {cmdUnavailable, true}},
        {"delete", {cmdUnavailable, true}},
        {"send", {cmdUnavailable}},
        {"replies", {cmdReplies}},
        {"set-replies", {cmdSetReplies}},
        {"search", {cmdUnavailable}},
        {"find", {cmdFind}},
        {"archive", {cmdUnavailable, true}},
        {"move", {cmdUnavailable, true}},
        {"unseen", {cmdUnavailable, true}},
        {"phone-setup", {cmdUnavailable}},
        {"contacts-phone", {cmdUnavailable}},
        {"files-phone", {cmdUnavailable}},
    };
    return table;
}

}  // namespace vesk::mail
