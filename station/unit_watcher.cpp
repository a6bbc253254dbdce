#include "station/unit_watcher.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/usb/usb_session.h"
#include "platform/simlink/sim_entries.h"

namespace Corvel {

UnitWatcher::UnitWatcher(bool hotplug) {
    std::string idError;
    const UsbId id = usbIdFromEnvironment(idError);
    if (!idError.empty()) return;
    usb_ = UsbSession::shared();
    if (!usb_->ok()) {
        usb_.reset();
        return;
    }
    hotplug_ = hotplug && usb_->watch(id, [this](const std::string& key, bool arrived) {
        std::lock_guard lock(mutex_);
        // An arrival alone changes no serial number: libusb lists a device before it reports it, so a scan may
        // have read this one already, and its update may have begun.
        if (!arrived) left_.insert(key);
        pending_ = true;
        changed_.notify_all();
    });
}

UnitWatcher::~UnitWatcher() {
    if (usb_ && hotplug_) usb_->unwatch();  // the event thread's calls end before what they touch
}

std::vector<PresentUnit> UnitWatcher::scan() {
    std::vector<PresentUnit> units;
    const char* named = std::getenv("ZPQ4810_SIM");
    for (const SimEntry& entry : parseSimEntries(named ? named : "")) {
        std::string error;
        if (openSimEntry(entry, error)) units.push_back({entry.key(), {}});
    }
    const std::size_t simUnits = units.size();
    if (usb_) {
        std::set<std::string> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(left_);
        }
        // A key that left and came back (even between two scans) may hold another unit: read it again.
        for (const auto& key : left) serials_.erase(key);
        const auto unknown = [this](const std::string& key) { return serials_.count(key) == 0; };
        std::string idError;
        std::map<std::string, std::string> present;
        for (auto& attached : usb_->list(usbIdFromEnvironment(idError), unknown)) {
            const auto known = serials_.find(attached.key);
            const std::string serial = known != serials_.end() ? known->second : attached.serial;
            present[attached.key] = serial;
            units.push_back({std::move(attached.key), serial});
        }
        serials_ = std::move(present);  // a key that is gone is read again when it comes back
        // Places in their order, whatever order the system enumerates them in.
        std::sort(units.begin() + static_cast<std::ptrdiff_t>(simUnits), units.end(),
                  [](const PresentUnit& a, const PresentUnit& b) { return a.key < b.key; });
    }
    return units;
}

bool UnitWatcher::waitForChange(int milliseconds) {
    std::unique_lock lock(mutex_);
    const bool changed = changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return pending_; });
    pending_ = false;
    return changed;
}

}  // namespace Corvel
