#pragma once
// The addresses under which the server can be reached, USB network first.

#include <optional>
#include <string>
#include <vector>

namespace vesk::share {

struct InterfaceAddress {
    bool up = false;
    bool loopback = false;
    std::vector<unsigned char> address;  // 4 bytes, or 16 for IPv6
};

std::vector<std::string> urls(int port, const std::vector<InterfaceAddress> &interfaces);
// The address watch's memory: the list last announced, joined with single
// spaces. An order change counts as a change.
class AnnouncedUrls {
public:
    // True, and remembered, when list differs from the last one announced.
    bool changed(const std::vector<std::string> &list);

private:
    std::optional<std::string> last_;
};

// This machine's interfaces, in the order the system lists them.
std::vector<InterfaceAddress> systemInterfaces();

}  // namespace vesk::share
