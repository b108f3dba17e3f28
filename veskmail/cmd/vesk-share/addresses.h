#pragma once
// The addresses under which the server can be reached, USB network first.

#include <string>
#include <vector>

namespace vesk::share {

struct InterfaceAddress {
    bool up = false;
    bool loopback = false;
    std::vector<unsigned char> address;  // 4 bytes, or 16 for IPv6
};

std::vector<std::string> urls(int port, const std::vector<InterfaceAddress> &interfaces);
// This machine's interfaces, in the order the system lists them.
std::vector<InterfaceAddress> systemInterfaces();

}  // namespace vesk::share
