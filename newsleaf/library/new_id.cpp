/*
 * Makes ids in the text form of a version 4 UUID: sixteen random bytes with six bits fixed,
 * printed as 36 lower-case characters.
 */
#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "newsleaf/library/library.h"

namespace newsleaf::library {
namespace {

// OpenSSL's generator, else the kernel's directly; with neither there is no
// id that could not collide with one already in the store.
void randomBytes(std::array<std::uint8_t, 16> &b)
{
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) == 1)
        return;
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes after what is filled; another error leaves the array short and ends the process
    // below.
    while (filled < b.size()) {
        const ssize_t n = ::getrandom(b.data() + filled, b.size() - filled, 0);
        if (n > 0)
            filled += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    if (filled < b.size()) {
        std::fputs("newsleaf: the system has no random source for document ids\n", stderr);
        std::abort();
    }
}

}  // namespace

std::string NewID()
{
    std::array<std::uint8_t, 16> b{};
    randomBytes(b);
    // Sets the version and variant bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
                       "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                       b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                       b[14], b[15]);
}

}  // namespace newsleaf::library
