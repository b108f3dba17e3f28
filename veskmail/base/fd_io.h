#pragma once
// Whole writes and reads on a file descriptor, carried on past interruptions
// by signals. Each gives 0, or the errno value of the failure.

#include <string>
#include <string_view>

namespace vesk::base {

int writeAll(int fd, std::string_view data);
// Appends everything up to the end of input to out (after a failure, what
// came before it).
int readAll(int fd, std::string &out);

}  // namespace vesk::base
