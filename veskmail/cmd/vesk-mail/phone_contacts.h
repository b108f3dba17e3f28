#pragma once
// contacts-phone: the tablet's contacts offered to a phone as a .vcf
// download, and the phone's own contacts file taken in and handed to the
// shell as a step, without its photos.

#include <string>
#include <string_view>

#include "veskmail/cmd/vesk-mail/phone_frame.h"

namespace vesk::mail {

// The contacts in a vCard text: its lines that are "BEGIN:VCARD" in any
// case, white space after it allowed.
int cardCount(std::string_view vcf);
// The text without its PHOTO properties (grouped ones and folded
// continuation lines included), with LF line ends.
std::string noPhotos(std::string_view vcf);
// "Tablet contacts <year-month-day>.vcf" for today's local date.
std::string contactsFileName();

void runContactsPhone(Req &req, const PhoneTimes &times);

}  // namespace vesk::mail
