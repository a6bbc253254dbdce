#pragma once

#include <memory>
#include <string>

#include "platform/channel/usb_library.h"

namespace Corvel {

// A device library whose table holds only the device `key`: opening fails when that device is not there.
class SelectedDeviceLibrary final : public UsbLibrary {
public:
    SelectedDeviceLibrary(std::unique_ptr<UsbLibrary> inner, std::string key);

    bool OpenDevices(std::int32_t flags, bool exclusive) override;
    std::vector<std::string> GetDeviceTable() const override { return {key_}; }
    std::int32_t ReadBinary(const std::string& key, std::uint8_t* data, std::uint32_t& count) override {
        return inner_->ReadBinary(key, data, count);
    }
    std::int32_t WriteBinary(const std::string& key, const std::uint8_t* data, std::int32_t count) override {
        return inner_->WriteBinary(key, data, count);
    }
    std::string lastError() const override { return error_.empty() ? inner_->lastError() : error_; }

private:
    std::unique_ptr<UsbLibrary> inner_;
    std::string key_;
    std::string error_;
};

}  // namespace Corvel
