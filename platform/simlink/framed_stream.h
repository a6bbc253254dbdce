#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/channel/device_channel.h"

namespace Corvel {

// What a framed channel needs of a connected, non-blocking stream socket, whatever system provides it.
class StreamSocket {
public:
    enum class Result { done, wouldBlock, closed, reset, failed };
    struct Io {
        Result result = Result::failed;
        std::size_t count = 0;  // bytes moved when done
        std::string error;      // the system's reason when failed
    };

    virtual ~StreamSocket() = default;
    // Waits at most `timeoutMs` for the socket to become readable (or writable); false on a timeout. A
    // failed wait reports readable, so that the call after it says what went wrong.
    virtual bool waitReadable(int timeoutMs) = 0;
    virtual bool waitWritable(int timeoutMs) = 0;
    virtual Io receive(std::uint8_t* data, std::size_t size) = 0;
    virtual Io send(const std::uint8_t* data, std::size_t size) = 0;
};

// A device channel over a stream socket: every message in either direction is a 2-byte little-endian
// length and that many bytes, so one write is one message and one message from the simulator one packet.
// `name` starts each error line.
std::unique_ptr<DeviceChannel> makeFramedChannel(std::unique_ptr<StreamSocket> socket, std::string name);

}  // namespace Corvel
