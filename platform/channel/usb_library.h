#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvel {

constexpr std::uint32_t usbPacketSize = 64;  // one device packet, the most a read stores
constexpr int usbReadTimeoutMs = 10;         // a read that finds nothing returns after this
constexpr int usbWriteTimeoutMs = 1000;      // a write the device does not take fails after this

// Statuses of ReadBinary and WriteBinary; 0 is success, every failure kind has its own value.
enum UsbStatus : std::int32_t {
    usbOk = 0,
    usbDeviceGone = 1,     // the device was unplugged or the simulator closed the connection
    usbShortWrite = 2,     // the device took only part of the bytes
    usbWriteTimeout = 3,   // the device did not take the bytes within usbWriteTimeoutMs
    usbUnknownDevice = 4,  // the key names no open device
    usbReadError = 5,      // the transfer failed for another reason, or a packet was too long
};

// The calls the USB link makes on the device library.
class UsbLibrary {
public:
    virtual ~UsbLibrary() = default;

    // Opens every attached device that can be opened. False when none could be; lastError() says why.
    virtual bool OpenDevices(std::int32_t flags, bool exclusive) = 0;
    // Keys of the open devices, the one an update should use first.
    virtual std::vector<std::string> GetDeviceTable() const = 0;
    // Stores one packet of at most usbPacketSize bytes in `data` and its length in `count`, waiting at most
    // usbReadTimeoutMs; `count` is 0 when nothing arrived.
    virtual std::int32_t ReadBinary(const std::string& key, std::uint8_t* data, std::uint32_t& count) = 0;
    // Sends all `count` bytes, in order, as one write; usbOk or the failure's status.
    virtual std::int32_t WriteBinary(const std::string& key, const std::uint8_t* data,
                                     std::int32_t count) = 0;
    // One line describing the last failure, for the user.
    virtual std::string lastError() const = 0;
};

}  // namespace Corvel
