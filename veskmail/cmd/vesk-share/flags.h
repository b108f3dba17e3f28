#pragma once
// vesk-share's command line, in the single-dash form.

#include "veskmail/base/result.h"
#include "veskmail/cmd/vesk-share/server.h"

#include <string>
#include <vector>

namespace vesk::share {

std::string usage();
// The error text names the bad flag; the caller prints it with the usage.
base::Result<Options> parseFlags(const std::vector<std::string> &args);

}  // namespace vesk::share
