/*
 * Maps each command word to the function that runs it and to the flags kept with it. The table is
 * built on the first call and the same one is returned afterwards.
 */
#include "veskmail/cmd/vesk-mail/commands.h"

namespace vesk::mail {

const CommandTable &commands() {
    // An entry with just a function leaves its flags at their defaults. The named fields must
    // stand in the order in which the entry's type declares them, so run comes before local or
    // takesUid.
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
