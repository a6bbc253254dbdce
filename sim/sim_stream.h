#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Corvel {

// One host connection to the simulator, whatever carries it.
class SimStream {
public:
    using Message = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

    virtual ~SimStream() = default;

    virtual int fd() const = 0;
    // Takes in what has arrived and hands each whole host write to `message`, in order. False once the host
    // has closed the connection or the stream cannot be followed any further.
    virtual bool receive(const Message& message) = 0;
    // Sends one device packet as one message. A host that stopped reading loses it, as it would on the wire.
    virtual void send(const std::vector<std::uint8_t>& packet) = 0;
    // True while part of a message waits for room to go out; flush() sends what fits of it.
    virtual bool backlogged() const { return false; }
    virtual void flush() {}
};

}  // namespace Corvel
