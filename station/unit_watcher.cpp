#include "station/unit_watcher.h"

#include <chrono>
#include <cstdlib>

#include "platform/usb_session.h"
#include "platform/sim_entries.h"

namespace Corvel {

UnitWatcher::UnitWatcher() {
    std::string idError;
    const UsbId id = usbIdFromEnvironment(idError);
    if (!idError.empty()) return;
    usb_ = std::make_unique<UsbSession>();
    if (!usb_->ok()) {
        usb_.reset();
        return;
    }
    hotplug_ = usb_->watch(id, [this] {
        std::lock_guard lock(mutex_);
        pending_ = true;
        changed_.notify_all();
    });
}

UnitWatcher::~UnitWatcher() = default;

std::vector<PresentUnit> UnitWatcher::scan() {
    std::vector<PresentUnit> units;
    const char* named = std::getenv("ZPQ4810_SIM");
    for (const SimEntry& entry : parseSimEntries(named ? named : "")) {
        std::string error;
        if (openSimEntry(entry, error)) units.push_back({entry.key(), {}});
    }
    if (usb_) {
        std::string idError;
        for (auto& attached : usb_->list(usbIdFromEnvironment(idError)))
            units.push_back({std::move(attached.key), std::move(attached.serial)});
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
