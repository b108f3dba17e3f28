#pragma once
// Printer addresses (ipp, ipps, http, https URLs) and the HTTP URL a request
// for one is posted to.

#include <string>

#include "veskmail/base/result.h"

namespace vesk::print {

// ipp becomes http and ipps https; a host without a port gets IPP's 631.
base::Result<std::string> httpURL(const std::string &address);

}  // namespace vesk::print
