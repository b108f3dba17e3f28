#pragma once
// files-phone: a phone or computer sends files into a folder of the
// Library; each is stored under a safe, free name and reported to the shell.

#include "veskmail/cmd/vesk-mail/phone_frame.h"

namespace vesk::mail {

void runFilesPhone(Req &req, const PhoneTimes &times);

}  // namespace vesk::mail
