#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/channel/device_channel.h"
#include "platform/usb/usb_session.h"
#include "platform/channel/usb_library.h"

namespace Corvel {

// The device library: simulators listed in ZPQ4810_SIM (socket paths and tcp:HOST:PORT entries separated by
// ':', keys "sim:<path>" and "sim:tcp:HOST:PORT") first, then the USB devices whose id is ZPQ4810_USB_ID or the default (keys "usb:<bus>-<port path>").
class USB final : public UsbLibrary {
public:
    // Where to look for devices, in place of the environment.
    struct Sources {
        std::optional<std::string> simPaths;  // as ZPQ4810_SIM; unset: no simulator was named
        bool usb = true;                      // also the USB devices of ZPQ4810_USB_ID
        std::string onlyKey;                  // when set, the one device with this key and no other
    };

    USB() = default;
    explicit USB(Sources sources) : sources_(std::move(sources)) {}

    bool OpenDevices(std::int32_t flags, bool exclusive) override;
    std::vector<std::string> GetDeviceTable() const override;
    std::int32_t ReadBinary(const std::string& key, std::uint8_t* data, std::uint32_t& count) override;
    std::int32_t WriteBinary(const std::string& key, const std::uint8_t* data, std::int32_t count) override;
    std::string lastError() const override { return lastError_; }

private:
    DeviceChannel* find(const std::string& key);

    std::optional<Sources> sources_;          // unset: the environment, read at each OpenDevices
    std::shared_ptr<UsbSession> session_;  // outlives the channels opened through it
    std::vector<std::pair<std::string, std::unique_ptr<DeviceChannel>>> devices_;
    std::string lastError_;
};

// The device library of the environment; when `onlyKey` is set, it opens that one device and no other, so
// that other units stay free for other controllers and other programs.
std::unique_ptr<UsbLibrary> libraryFor(const std::string& onlyKey);

}  // namespace Corvel
