#include "veskmail/cmd/vesk-mail/commands.h"

#include "veskmail/base/quote.h"

namespace vesk::mail {

void cmdUnavailable(Req &req, const Args &args) {
    req.fail(base::Error::user(base::quote(args.word(0)) + " isn't available in this version of the mail engine yet."));
}

const CommandTable &commands() {
    static const CommandTable table = {
        {"detect", {cmdDetect}},
        {"add", {cmdAdd}},
        {"ms-signin", {cmdMSSignin}},
        {"accounts", {.run = cmdAccounts, .local = true}},
        {"remove", {.run = cmdRemove, .local = true}},
        {"sync", {cmdSync}},
        {"list", {.run = cmdList, .local = true}},
        {"unread", {cmdUnread}},
        {"read", {.run = cmdRead, .takesUid = true}},
        {"prefetch", {cmdPrefetch}},
        {"seen", {.run = cmdSeen, .takesUid = true}},
        {"delete", {.run = cmdDelete, .takesUid = true}},
        {"send", {cmdSend}},
        {"replies", {.run = cmdReplies, .local = true}},
        {"set-replies", {.run = cmdSetReplies, .local = true}},
        {"search", {cmdSearch}},
        {"find", {cmdFind}},
        {"archive", {.run = cmdArchive, .takesUid = true}},
        {"move", {.run = cmdMove, .takesUid = true}},
        {"unseen", {.run = cmdUnseen, .takesUid = true}},
        {"phone-setup", {cmdPhoneSetup}},
        {"contacts-phone", {cmdContactsPhone}},
        {"files-phone", {cmdFilesPhone}},
    };
    return table;
}

}  // namespace vesk::mail
