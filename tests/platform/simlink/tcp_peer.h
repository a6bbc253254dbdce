#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/channel/device_channel.h"

namespace Corvel::Testing {

// The simulator's end of one TCP connection, played by a test, which sends exact bytes split as it likes.
// One per system, over that system's own sockets.
class TcpPeer {
public:
    using Bytes = std::vector<std::uint8_t>;

    TcpPeer();
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    // Connects the channel under test; the listen backlog lets it connect before the accept.
    std::unique_ptr<DeviceChannel> open();
    // Sends all of `bytes` in one call (one segment, with TCP_NODELAY).
    void send(const Bytes& bytes) const;
    // What arrives, up to `count` bytes, waiting at most 2 s for each part.
    Bytes receive(std::size_t count) const;
    void hangUp();
    bool listening() const { return listening_; }
    std::uint16_t port() const { return port_; }

private:
    struct Sockets;
    std::unique_ptr<Sockets> sockets_;
    bool listening_ = false;
    std::uint16_t port_ = 0;
};

}  // namespace Corvel::Testing
