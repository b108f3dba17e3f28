#pragma once
// The commands of the engine, one function each.

#include "veskmail/cmd/vesk-mail/dispatcher.h"

namespace vesk::mail {

void cmdDetect(Req &req, const Args &args);
void cmdAdd(Req &req, const Args &args);
void cmdMSSignin(Req &req, const Args &args);
void cmdAccounts(Req &req, const Args &args);
void cmdRemove(Req &req, const Args &args);
void cmdList(Req &req, const Args &args);
void cmdUnread(Req &req, const Args &args);
void cmdSync(Req &req, const Args &args);
void cmdRead(Req &req, const Args &args);
void cmdPrefetch(Req &req, const Args &args);
void cmdReplies(Req &req, const Args &args);
void cmdSetReplies(Req &req, const Args &args);
void cmdFind(Req &req, const Args &args);
void cmdSeen(Req &req, const Args &args);
void cmdUnseen(Req &req, const Args &args);
void cmdDelete(Req &req, const Args &args);
void cmdArchive(Req &req, const Args &args);
void cmdMove(Req &req, const Args &args);
void cmdSend(Req &req, const Args &args);
void cmdSearch(Req &req, const Args &args);
void cmdPhoneSetup(Req &req, const Args &args);
void cmdContactsPhone(Req &req, const Args &args);
void cmdFilesPhone(Req &req, const Args &args);
// For the commands whose server half this version does not have: a failure
// that says so, never a made-up success.

}  // namespace vesk::mail
