#pragma once
// The display client's link to the bridge: the shared framebuffer mapped
// read-write and the connected refresh socket, owned together. The mapping
// lives as long as the connection object; a connection found lost closes
// its socket only. The framebuffer file stays open, so its size can be
// checked before each write: a file cut short under the mapping would
// otherwise end the shell with a bus error.
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

#include "common/unique_fd.h"
#include "panel/swtfb_wire.h"

class BridgeConnection {
public:
    struct Paths {
        std::string framebuffer = swtfb::framebufferPath;
        std::string socket = swtfb::socketPath;
    };

    // One attempt: maps the framebuffer, only when it holds the whole panel
    // (a shorter file would fault on the first write past its end), and
    // connects the socket without waiting for a bridge whose listen queue is
    // full. Null on any failure, with nothing left open.
    static std::unique_ptr<BridgeConnection> open(const Paths &paths, QSize panel);
    ~BridgeConnection();
    BridgeConnection(const BridgeConnection &) = delete;
    BridgeConnection &operator=(const BridgeConnection &) = delete;

    std::uint16_t *pixels() const { return pixels_; }
    // Whether the file still holds every mapped pixel; writing is safe only
    // then.
    bool framebufferWhole() const;
    bool connected() const { return socket_.valid(); }
    void close() { socket_.reset(); }

    // Whether the bridge closed the connection or it failed, as far as a
    // look without waiting tells; data waiting to be read stays where it is.
    bool lost() const;
    // One request in one send; false when not all of it went out.
    bool send(const swtfb::SwtfbUpdate &update);
    // Waits at most timeoutMs for the acknowledgement byte and takes it.
    void waitForAck(int timeoutMs);

private:
    BridgeConnection(UniqueFd file, UniqueFd socket, std::uint16_t *pixels, std::size_t bytes);

    UniqueFd file_;
    UniqueFd socket_;
    std::uint16_t *pixels_;
    std::size_t bytes_;
};
