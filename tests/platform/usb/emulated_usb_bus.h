#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emulated_usb_device.h"

namespace Corvel::Testing {

// Bus 1 of an emulated USB (umockdev's testbed), where emulated units are plugged in and pulled out. One per
// process at a time; the process must run with umockdev's preload library (umockdev-wrapper).
//
// Every unit plugged in stays the bus's until the bus goes, its requests answered "no device" once it is
// pulled out: a program may still hold a unit that left, and its next request must fail as a vanished
// device's does, not reach freed memory or a socket nobody listens on any more. So the bus must outlive every
// libusb handle on its units.
class EmulatedUsbBus {
public:
    EmulatedUsbBus();
    ~EmulatedUsbBus();
    EmulatedUsbBus(const EmulatedUsbBus&) = delete;
    EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;

    // Plugs a ZPQ-4810 running `config` into `port` (key "usb:1-<port>"), with a hotplug event. As on a real
    // bus it gets the next device address, so a unit put back on its port is a new device to the host.
    EmulatedUsbDevice& plug(const SimConfig& config, const std::string& serial, int port = 1);

    UMockdevTestbed* testbed() const { return testbed_; }
    // Where the emulated /sys and /dev are.
    const std::string& root() const { return root_; }

private:
    UMockdevTestbed* testbed_;
    std::string root_;
    int lastAddress_ = 1;  // the root hub's
    std::vector<std::unique_ptr<EmulatedUsbDevice>> devices_;
};

}  // namespace Corvel::Testing
