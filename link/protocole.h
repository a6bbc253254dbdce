#pragma once

#include <cstdint>
#include <memory>

#include "link/usb_comm.h"

namespace Corvel {

// The frame protocol over the USB link: one object is both the open link and the receive state.
class Protocole : public USBComm {
public:
    Protocole();
    explicit Protocole(std::unique_ptr<UsbLibrary> library);

    // Writes the whole frame with one link write. Returns 0, or the status of the failed write.
    std::int32_t send(std::int16_t cmd, std::int32_t size, const std::uint8_t* payload);
    // Writes the frame as header (7 bytes), 64-byte pieces of the payload, the remainder, trailer (2 bytes),
    // straight from `payload`. Returns 0, or the status of the first write that failed; nothing follows it.
    std::int32_t sendHuge(std::int16_t cmd, std::int32_t size, const std::uint8_t* payload);
    // Writes the plain-text update-mode request; the status is not reported.
    void sendDownload();
    // Makes one link read and parses the packet: a whole reply frame with a matching checksum sets
    // commandReady. A frame must lie within its packet; bytes before a start byte and after the frame
    // are dropped.
    void extract();

    bool commandReady = false;
    std::int8_t command = 0;
    std::int32_t dataSize = 0;
    std::unique_ptr<std::uint8_t[]> data;  // 16384 bytes; the last reply's data at 0 .. dataSize - 1

private:
    std::int8_t state = 0;
};

}  // namespace Corvel
