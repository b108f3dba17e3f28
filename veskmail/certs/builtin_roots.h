#pragma once
// The public Mozilla root set in PEM form, built into the program so that TLS
// still verifies on a tablet whose own certificate store is missing or old.

#include <string_view>

namespace vesk::certs {

std::string_view builtinRoots();

}  // namespace vesk::certs
