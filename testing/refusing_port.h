#pragma once
// A loopback port where nobody answers, held for as long as the object lives.
// Closing a socket and handing out its number would let any other test (or
// program) bind that number meanwhile; this port stays ours, so a connection
// to it is refused every time:
//   - Tcp: the socket is bound but never listens, so the kernel answers a
//     connection with a reset;
//   - Udp: the socket is connected to itself, so it takes datagrams from no
//     one else, and the kernel answers every other sender with "port
//     unreachable".
#include <string>

namespace vesk::testing {

class RefusingPort {
public:
    enum class Kind { Tcp, Udp };

    // Throws std::runtime_error when no loopback port can be had.
    explicit RefusingPort(Kind kind);
    ~RefusingPort();
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string address() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace vesk::testing
