#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/channel/usb_library.h"

namespace Corvel {

// The USB link: opens the device library on construction and reads and writes raw bytes to the first
// device of its table. It knows nothing of frames.
class USBComm {
public:
    USBComm();
    // Uses `library` instead of the system's device library.
    explicit USBComm(std::unique_ptr<UsbLibrary> library);
    ~USBComm();
    USBComm(const USBComm&) = delete;
    USBComm& operator=(const USBComm&) = delete;

    // Stores at most min(64, nNumberOfBytesToRead) bytes of one packet; the library's status, unchanged.
    std::int32_t read(std::uint8_t* data, std::uint32_t nNumberOfBytesToRead,
                      std::uint32_t* lpNumberOfBytesRead);
    // Sends the bytes; 0 without a library call when there are none, else the library's status.
    std::int32_t write(const std::uint8_t* data, std::uint32_t nNumberOfBytesToWrite,
                       std::uint32_t* lpNumberOfBytesWritten);

    // The device every read and write addresses; empty when the open failed.
    const std::string& deviceKey() const { return m_pDeviceKey; }
    // One line on the last failure of the device library.
    std::string lastError() const;
    // A read or write found the device gone (unplugged, its connection closed): every later wait is futile.
    bool deviceGone() const { return gone_; }

    bool error = true;  // the open failed

private:
    void open();

    std::unique_ptr<UsbLibrary> m_USB;
    std::string m_pDeviceKey;
    bool gone_ = false;
};

}  // namespace Corvel
