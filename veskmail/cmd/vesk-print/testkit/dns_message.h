#pragma once
// DNS replies written out by hand for the browse tests: uncompressed names,
// records of any type, and a header that counts them.

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::print::testing {

std::string encodedName(const std::string &name);
std::string rr(const std::string &name, std::uint16_t type, const std::string &data);
std::string srvData(int port, const std::string &target);
std::string txtData(const std::vector<std::string> &strings);
// A reply holding these answers.
std::string replyOf(const std::vector<std::string> &answers);

}  // namespace vesk::print::testing
