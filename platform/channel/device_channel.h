#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvel {

// One open device of one transport.
class DeviceChannel {
public:
    virtual ~DeviceChannel() = default;

    // Same contract as UsbLibrary::ReadBinary, with the wait given.
    virtual std::int32_t read(std::uint8_t* data, std::uint32_t& count, int timeoutMs) = 0;
    // Same contract as UsbLibrary::WriteBinary.
    virtual std::int32_t write(const std::uint8_t* data, std::size_t count) = 0;
    // One line describing the last failure.
    virtual const std::string& lastError() const = 0;
};

}  // namespace Corvel
