#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>

#include "station/unit_batch.h"

namespace Corvel {

struct StationSetup {
    LineSetup line;
    int count = 0;              // units to update before the station ends; 0: until interrupted
    double settleSeconds = 5;   // a unit back on its place this soon after its success is the same unit
    bool hotplug = true;        // false: libusb's arrival events are not listened to, as where it has none
    std::chrono::milliseconds rescanEvery{500};  // a look for units besides the arrivals libusb reports
};

// Waits for units and updates each one once as it appears, while the others go on. A unit that stays
// attached is not updated again; one taken away and put back (or another in its place) is a new unit, except
// one that comes back within the settle time after its success with the same serial number or none, as a
// device does that resets after its finishing request. Ends when `count` units have ended, or when
// `stopSignal` is raised (to the signal's number): then nothing new starts, running updates stop at their next
// request boundary and are recorded as failed.
LineOutcome runStation(const StationSetup& setup, const std::atomic<int>& stopSignal, std::FILE* out,
                       std::FILE* err);

}  // namespace Corvel
