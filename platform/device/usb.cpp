/*
 * Implements the device library over simulator channels and USB devices. Each OpenDevices call
 * rebuilds the device list from sources_, or from ZPQ4810_SIM when sources_ is unset. Simulator
 * entries are opened first, then USB devices through a shared session, and a combined error text
 * is kept when nothing opens. ReadBinary and WriteBinary look the key up with a linear search,
 * forward the call to that channel and copy its lastError on failure.
 */
#include "platform/device/usb.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/simlink/sim_entries.h"

namespace Corvel {

bool USB::OpenDevices(std::int32_t, bool) {
    devices_.clear();
    std::vector<std::string> problems;

    Sources sources;
    if (sources_) {
        sources = *sources_;
    } else if (const char* named = std::getenv("ZPQ4810_SIM")) {
        sources.simPaths = named;
    }
    for (const SimEntry& entry : parseSimEntries(sources.simPaths.value_or(""))) {
        // With onlyKey set, only the entry whose key matches is opened.
        if (!sources.onlyKey.empty() && sources.onlyKey != entry.key()) continue;
        std::string error;
        if (auto channel = openSimEntry(entry, error)) {
            devices_.emplace_back(entry.key(), std::move(channel));
        } else {
            problems.push_back(error);
        }
    }

    std::string idError;
    const UsbId id = usbIdFromEnvironment(idError);
    // USB is searched only when allowed and onlyKey is empty or starts with "usb:", so a "sim:"
    // key never opens the USB session.
    const bool usb = sources.usb && (sources.onlyKey.empty() || sources.onlyKey.rfind("usb:", 0) == 0);
    // A bad USB id is recorded as a problem and skips USB; simulators already opened stay open.
    if (usb && !idError.empty()) {
        problems.push_back(idError);
    } else if (usb) {
        session_ = UsbSession::shared();
        for (auto& device : session_->openAll(id, problems, sources.onlyKey)) devices_.push_back(std::move(device));
    }

    // One opened device is success; the problems of the others are then dropped.
    if (!devices_.empty()) return true;
    // The error text takes one of three forms: the single named key found nothing, nothing was
    // found anywhere, or the collected problems.
    if (problems.empty() && !sources.onlyKey.empty()) {
        lastError_ = "no device \"" + sources.onlyKey + "\"";
    } else if (problems.empty()) {
        char idText[16];
        std::snprintf(idText, sizeof idText, "%04x:%04x", id.vendor, id.product);
        lastError_ = std::string("no ZPQ-4810 found (no USB device ") + idText +
                     (sources.simPaths ? ", no simulator answering in ZPQ4810_SIM)" : ", ZPQ4810_SIM not set)");
    } else {
        lastError_.clear();
        // Problems are joined with "; ", so problems A and B give "A; B".
        for (const auto& problem : problems) lastError_ += (lastError_.empty() ? "" : "; ") + problem;
    }
    return false;
}

std::unique_ptr<UsbLibrary> libraryFor(const std::string& onlyKey) {
    // With no key, the environment is read at each OpenDevices; with a key, ZPQ4810_SIM is
    // captured now.
    if (onlyKey.empty()) return std::make_unique<USB>();
    USB::Sources sources;
    if (const char* paths = std::getenv("ZPQ4810_SIM")) sources.simPaths = paths;
    sources.onlyKey = onlyKey;
    return std::make_unique<USB>(std::move(sources));
}

std::vector<std::string> USB::GetDeviceTable() const {
    std::vector<std::string> keys;
    for (const auto& device : devices_) keys.push_back(device.first);
    return keys;
}

DeviceChannel* USB::find(const std::string& key) {
    for (auto& device : devices_)
        if (device.first == key) return device.second.get();
    lastError_ = "no open device \"" + key + "\"";
    return nullptr;
}

std::int32_t USB::ReadBinary(const std::string& key, std::uint8_t* data, std::uint32_t& count) {
    count = 0;
    const auto start = std::chrono::steady_clock::now();
    DeviceChannel* channel = find(key);
    // An unknown key yields usbUnknownDevice, with the message set by find.
    const std::int32_t status = channel ? channel->read(data, count, usbReadTimeoutMs) : usbUnknownDevice;
    if (status == usbOk) return status;
    if (channel) lastError_ = channel->lastError();
    // A failed read still takes the read timeout, so that callers polling a lost device do not spin.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(usbReadTimeoutMs));
    return status;
}

std::int32_t USB::WriteBinary(const std::string& key, const std::uint8_t* data, std::int32_t count) {
    DeviceChannel* channel = find(key);
    if (!channel) return usbUnknownDevice;
    // The key is checked before the count, so an empty write to an unknown key still reports
    // usbUnknownDevice.
    if (count <= 0) return usbOk;
    const std::int32_t status = channel->write(data, static_cast<std::size_t>(count));
    if (status != usbOk) lastError_ = channel->lastError();
    return status;
}

}  // namespace Corvel
