#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_channel.h"

struct libusb_context;

namespace Corvel {

// Vendor and product id of the ZPQ-4810 in its update mode, unless ZPQ4810_USB_ID ("vvvv:pppp") says
// otherwise.
constexpr std::uint16_t defaultUsbVendorId = 0x1209;
constexpr std::uint16_t defaultUsbProductId = 0x4810;

struct UsbId {
    std::uint16_t vendor = defaultUsbVendorId;
    std::uint16_t product = defaultUsbProductId;
};

// The id from ZPQ4810_USB_ID, or the default; `error` is set when the variable is present but malformed.
UsbId usbIdFromEnvironment(std::string& error);

// A libusb session; devices opened through it must not outlive it.
class LibusbSession {
public:
    LibusbSession();
    ~LibusbSession();
    LibusbSession(const LibusbSession&) = delete;
    LibusbSession& operator=(const LibusbSession&) = delete;

    bool ok() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }

    // Opens every attached device with `id`, keyed "usb:<bus>-<port path>". Failures, a permission
    // refusal among them, are described in `problems`, one line each.
    std::vector<std::pair<std::string, std::unique_ptr<DeviceChannel>>> openAll(
        UsbId id, std::vector<std::string>& problems);

private:
    libusb_context* context_ = nullptr;
    std::string error_;
};

}  // namespace Corvel
