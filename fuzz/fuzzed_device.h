#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_clock.h"
#include "platform/channel/usb_library.h"
#include "sim/device_model.h"

namespace Corvel::Fuzzing {

// The README's table of how long each request may wait. The erase waits t + 5000 polls for an erase time of
// t ms reported by the device, its t polls lasting at most 600 s whatever t says.
constexpr std::chrono::microseconds pollTime{10000};  // a poll that finds nothing lasts the read timeout
constexpr std::int64_t replyPolls = 10;               // a link test, the erase-time query, a verify request
constexpr std::int64_t programPolls = std::chrono::seconds(3) / pollTime;
constexpr std::int64_t maxEraseTimePolls = std::chrono::seconds(600) / pollTime;
constexpr std::int64_t erasePollsAfterTime = 5000;

// A device on a fake bus for the update controller. The simulator's model answers every request, and the
// fuzz input replaces, delays, corrupts or drops its replies request by request; a spent input answers as
// the model does. It holds the controller to the README's bounds: a wait longer than its request allows,
// or an operation longer than its budget, ends the process as a finding.
class FuzzedDevice {
public:
    // One request of the current operation and what was delivered for it.
    struct Request {
        std::int16_t cmd = 0;
        std::vector<std::uint8_t> payload;
        bool acknowledged = false;              // a whole reply frame other than replyError was delivered
        bool ackFrame = false;                  // a whole replyAck frame was delivered
        std::optional<std::int64_t> eraseTime;  // the largest erase time a delivered ack frame reported
    };

    FuzzedDevice(FuzzedDataProvider& input, FuzzClock& clock, SimConfig config);

    // A library for one link; every link talks to this device.
    std::unique_ptr<UsbLibrary> library();
    // Starts the bookkeeping of one operation: at most `pollBudget` polls, and `cancel` runs at poll
    // `cancelAtPoll` (0: never).
    void startOperation(const char* name, std::int64_t pollBudget, std::int64_t cancelAtPoll);

    int failOpenAt = 0;   // the 1-based link whose open fails, 0 for none
    int failWriteAt = 0;  // the 1-based write (over all links) that times out, 0 for none
    std::function<void()> cancel;

    DeviceModel model;
    std::vector<Request> requests;  // of the current operation
    bool cancelled = false;         // cancel ran during the current operation

    // Internal to the fake library.
    bool opened();
    std::int32_t written(SimConnection& connection, RequestParser& parser, const std::uint8_t* data,
                         std::size_t count);
    std::uint32_t poll(std::uint8_t* data);

private:
    struct Pending {
        std::int64_t dueAtPoll;  // counted from the request
        std::vector<std::uint8_t> packet;
    };

    // A request the controller sent, whether or not its bytes arrived.
    void begin(const RequestFrame& frame);
    // What the device sends back for the request just begun.
    void react(std::vector<Outgoing> answers);
    std::int64_t boundOf(const Request& request) const;
    void delivered(const std::vector<std::uint8_t>& packet);

    FuzzedDataProvider& input_;
    FuzzClock& clock_;
    int links_ = 0;
    int writes_ = 0;
    std::deque<Pending> pending_;
    const char* operation_ = "";
    std::int64_t pollBudget_ = 0;
    std::int64_t cancelAtPoll_ = 0;
    std::int64_t operationPolls_ = 0;
    std::int64_t stepPolls_ = 0;  // since the request; consecutive link tests share one step
    std::int64_t stepBound_ = 0;
    std::int64_t requestPolls_ = 0;  // since the request, for the replies due
};

}  // namespace Corvel::Fuzzing
