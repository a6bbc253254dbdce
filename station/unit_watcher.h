#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Corvel {

class UsbSession;

// A unit attached now, at its place.
struct PresentUnit {
    std::string key;     // the place: "sim:<path>", "sim:tcp:HOST:PORT" or "usb:<bus>-<port path>"
    std::string serial;  // the USB serial number; empty when unknown
    bool operator==(const PresentUnit&) const = default;
};

// Finds the units attached now: simulators named in ZPQ4810_SIM that answer (a path that does not exist or
// does not answer is simply absent), and USB devices of the ZPQ4810_USB_ID id. Where libusb reports
// arrivals (and `hotplug` lets it listen), waitForChange() returns as soon as one comes; otherwise it waits
// out its time, and the caller scans again. A USB unit's serial number is read once, when its key appears
// (again): never while it is attached, and so never while it is being updated.
class UnitWatcher {
public:
    explicit UnitWatcher(bool hotplug = true);
    ~UnitWatcher();
    UnitWatcher(const UnitWatcher&) = delete;
    UnitWatcher& operator=(const UnitWatcher&) = delete;

    std::vector<PresentUnit> scan();
    // Waits at most `milliseconds`, less when libusb reports a device arriving or leaving; true then.
    bool waitForChange(int milliseconds);
    bool hotplug() const { return hotplug_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;
    std::set<std::string> left_;  // keys a device left since the last scan
    std::map<std::string, std::string> serials_;  // of the USB keys present at the last scan
    // The process's session, shared with the units' links; its event thread calls into the members above
    // until the destructor stops the watch.
    std::shared_ptr<UsbSession> usb_;
    bool hotplug_ = false;
};

}  // namespace Corvel
