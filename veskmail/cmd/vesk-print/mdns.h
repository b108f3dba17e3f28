#pragma once
// The multicast DNS messages of the printer browse: the questions it sends
// and the records it reads back from replies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::print {

namespace dnsType {
inline constexpr std::uint16_t a = 1;
inline constexpr std::uint16_t ptr = 12;
inline constexpr std::uint16_t txt = 16;
inline constexpr std::uint16_t srv = 33;
}  // namespace dnsType

// One query with a question per name, each asking for a unicast reply.
std::string question(const std::vector<std::string> &names, std::uint16_t type);

struct readNameResult {
    std::string name;
    std::size_t next = 0;  // behind the name where it started
};
// Follows at most 19 compression pointers; nullopt when the name runs off
// the datagram or loops.
std::optional<readNameResult> readName(std::string_view datagram, std::size_t offset);

struct record {
    std::string name;  // lower-cased, no final dot
    std::uint16_t typ = 0;
    std::string_view data;
    std::size_t start = 0;  // offset of data in the datagram
};
// The records of a reply up to the first one that can't be read.
std::vector<record> records(std::string_view datagram);

}  // namespace vesk::print
