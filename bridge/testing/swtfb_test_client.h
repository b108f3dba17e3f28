#pragma once
// A client of the refresh socket for tests: sends raw bytes or whole
// requests and reads acknowledgements with a time limit.
#include <cstddef>
#include <string>

#include "panel/swtfb_wire.h"
#include "common/unique_fd.h"

namespace vesk::testing {

class SwtfbTestClient {
public:
    explicit SwtfbTestClient(const std::string &socketPath);

    bool connected() const { return connected_; }
    // False when not all bytes could be sent.
    bool sendBytes(const unsigned char *data, std::size_t size);
    bool sendRequest(const swtfb::SwtfbUpdate &update);
    // What arrives within timeoutMs (per byte), at most max bytes; sets
    // closed when the server closed the connection.
    std::string receive(std::size_t max, int timeoutMs, bool *closed = nullptr);
    void close() { socket_.reset(); }

private:
    UniqueFd socket_;
    bool connected_ = false;
};

}  // namespace vesk::testing
