#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "fake_clock.h"
#include "platform/channel/usb_library.h"
#include "sim/device_model.h"

namespace Corvel::Testing {

// What the scripted device does with one request.
struct Reaction {
    enum class Kind { model, drop, reply, packet };
    Kind kind = Kind::model;           // model: what a good device answers
    std::int8_t command = 0;           // for reply: a reply frame with this command byte
    std::vector<std::uint8_t> packet;  // for packet: these bytes as they stand
    int onPoll = 1;                    // the poll after the request that delivers it
};

// A device on a fake bus: a good device (the simulator's model, already in update mode) whose answers a
// test can replace request by request. Each read is one poll and moves the fake clock by pollTime. With
// checkProgram false it acknowledges program requests without checking that flash took the bits.
class ScriptedDevice {
public:
    using Script = std::function<Reaction(const RequestFrame& request, int nthOfCommand)>;

    explicit ScriptedDevice(FakeClock& clock, std::size_t memorySize = 1 << 20, bool checkProgram = true);

    // A library for one link object; all of them talk to this device.
    std::unique_ptr<UsbLibrary> library();

    FakeClock& clock;
    Script script;  // unset: the model answers everything
    bool openResult = true;
    std::chrono::microseconds pollTime{10000};
    int failWrite = 0;             // 1-based write (over all links) that fails, 0 for none
    std::function<void()> onPoll;  // runs at every poll, on the polling thread
    DeviceModel model;

    // What the device saw.
    std::vector<RequestFrame> requests;
    std::vector<int> pollsPerRequest;  // polls made after each request before the next
    int links = 0;
    int closedLinks = 0;
    int polls = 0;
    int writes = 0;
    bool updateModeRequested = false;
    std::vector<std::int64_t> requestTimes;  // fake microseconds at each request

    int count(std::int16_t cmd) const;

    // Internal to the fake library.
    void written(const std::uint8_t* data, std::size_t count);
    std::uint32_t poll(std::uint8_t* data);

private:
    struct Pending {
        int dueAtPoll;
        std::vector<std::uint8_t> packet;
    };
    SimConnection connection_;
    RequestParser hostStream_;
    std::string recent_;
    std::deque<Pending> pending_;
    int pollsSinceRequest_ = 0;
};

}  // namespace Corvel::Testing
