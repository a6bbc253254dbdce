/*
 * Narrows a device library to one key: opening succeeds only when the wrapped library lists that
 * key, otherwise error_ names it and every key found, as in: no device "A"; found: B C.
 */
#include "tools/selected_device.h"

#include <algorithm>

namespace Corvel {

SelectedDeviceLibrary::SelectedDeviceLibrary(std::unique_ptr<UsbLibrary> inner, std::string key)
    : inner_(std::move(inner)), key_(std::move(key)) {}

bool SelectedDeviceLibrary::OpenDevices(std::int32_t flags, bool exclusive) {
    // Cleared first so an earlier miss does not mask the wrapped library's own error in lastError.
    error_.clear();
    if (!inner_->OpenDevices(flags, exclusive)) return false;
    const std::vector<std::string> keys = inner_->GetDeviceTable();
    if (std::find(keys.begin(), keys.end(), key_) != keys.end()) return true;
    error_ = "no device \"" + key_ + "\"; found:";
    for (const auto& key : keys) error_ += " " + key;
    return false;
}

}  // namespace Corvel
