/*
 * Assembles replies from the inside out: srvData and txtData make record data, rr puts a name and
 * the fixed fields before it, and replyOf sets a header before the finished records. Lengths are
 * written without range checks, so labels and strings must fit their single length byte.
 */
#include "veskmail/cmd/vesk-print/testkit/dns_message.h"

namespace vesk::print::testing {
namespace {

void put16(std::string &out, unsigned value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

}  // namespace

std::string encodedName(const std::string &name) {
    std::string out;
    std::size_t from = 0;
    // After the last label from is size + 1, which ends the loop. An empty name skips it and
    // becomes the single zero byte.
    while (from <= name.size() && !name.empty()) {
        std::size_t dot = name.find('.', from);
        if (dot == std::string::npos)
            dot = name.size();
        out += static_cast<char>(dot - from);
        out += name.substr(from, dot - from);
        from = dot + 1;
    }
    return out + '\0';
}

std::string rr(const std::string &name, std::uint16_t type, const std::string &data) {
    std::string out = encodedName(name);
    put16(out, type);
    put16(out, 0x8001);
    // A lifetime of 120 seconds.
    out += std::string("\0\0\0\x78", 4);
    put16(out, static_cast<unsigned>(data.size()));
    return out + data;
}

std::string srvData(int port, const std::string &target) {
    // Priority and weight, both zero, come before the port.
    std::string out(4, '\0');
    put16(out, static_cast<unsigned>(port));
    return out + encodedName(target);
}

std::string txtData(const std::vector<std::string> &strings) {
    std::string out;
    for (const auto &s : strings)
        out += static_cast<char>(s.size()) + s;
    return out;
}

std::string replyOf(const std::vector<std::string> &answers) {
    // The flags 0x8400 mark an authoritative response; no questions are counted.
    std::string out("\0\0\x84\0\0\0", 6);
    put16(out, static_cast<unsigned>(answers.size()));
    out.append(4, '\0');
    for (const auto &a : answers)
        out += a;
    return out;
}

}  // namespace vesk::print::testing
