#pragma once
// Turns any error into the one sentence a person sees in a reply's "error".

#include <string>

#include "veskmail/base/result.h"

namespace vesk::mail {

std::string friendly(const base::Error &error);

}  // namespace vesk::mail
