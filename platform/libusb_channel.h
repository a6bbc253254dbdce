#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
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

    // Opens every attached device with `id`, keyed "usb:<bus>-<port path>", or only the one keyed `onlyKey`
    // when it is not empty. Failures, a permission refusal among them, are described in `problems`, one line
    // each.
    std::vector<std::pair<std::string, std::unique_ptr<DeviceChannel>>> openAll(
        UsbId id, std::vector<std::string>& problems, const std::string& onlyKey = {});

    struct Attached {
        std::string key;
        std::string serial;  // empty when the device has none or it cannot be read
    };
    // The attached devices with `id`, without claiming them.
    std::vector<Attached> list(UsbId id);

    // Calls `onChange` (on a thread of the session's) whenever a device with `id` arrives or leaves. False
    // when this platform's libusb cannot report that; the caller then has to look again now and then.
    bool watch(UsbId id, std::function<void()> onChange);

private:
    libusb_context* context_ = nullptr;
    std::string error_;
    std::function<void()> onChange_;
    int hotplugHandle_ = 0;
    std::atomic<bool> stopEvents_{false};
    std::thread events_;
};

}  // namespace Corvel
