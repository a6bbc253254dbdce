#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/channel/device_channel.h"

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

// The system's USB stack (libusb on Linux, WinUSB on Windows); devices opened through a session must not
// outlive it.
class UsbSession {
public:
    // The process's session: one libusb context for the watcher and every unit's link, made at first use and
    // kept while anything holds it.
    static std::shared_ptr<UsbSession> shared();

    UsbSession();
    ~UsbSession();
    UsbSession(const UsbSession&) = delete;
    UsbSession& operator=(const UsbSession&) = delete;

    bool ok() const;
    const std::string& error() const;

    // Opens every attached device with `id`, keyed "usb:<bus>-<port path>" on Linux and
    // "usb:<device instance path>" on Windows, or only the one keyed `onlyKey`
    // when it is not empty. Failures, a permission refusal among them, are described in `problems`, one line
    // each.
    std::vector<std::pair<std::string, std::unique_ptr<DeviceChannel>>> openAll(
        UsbId id, std::vector<std::string>& problems, const std::string& onlyKey = {});

    struct Attached {
        std::string key;
        std::string serial;  // empty when the device has none or it cannot be read
    };
    // The attached devices with `id`, without claiming them. A serial number costs control requests that a
    // unit in the middle of an update answers slowly: it is read only for the keys `wantSerial` names (every
    // key when it is empty).
    std::vector<Attached> list(UsbId id, const std::function<bool(const std::string& key)>& wantSerial = {});

    // Calls `onChange` with the device's key (on a thread of the session's) whenever a device with `id`
    // arrives (`arrived`) or leaves. False when this system's USB stack cannot report that; the caller then
    // has to look again now and then.
    bool watch(UsbId id, std::function<void(const std::string& key, bool arrived)> onChange);
    // Stops calling the `onChange` of watch(); once it returns, no call is running or will come.
    void unwatch();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace Corvel
