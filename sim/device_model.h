#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "sim/fault_plan.h"
#include "sim/request_parser.h"

namespace Corvel {

struct SimConfig {
    std::size_t memorySize = 2 * 1024 * 1024;
    std::int32_t eraseMs = 2500;
    std::chrono::microseconds replyDelay{0};
    std::vector<Fault> faults;
    RandomFaults randomFaults;    // on top of `faults`
    std::ostream* log = nullptr;  // one line per frame and per opened or closed connection when set
    bool checkProgram = true;     // false: program acks without reading back, as many real controllers do
};

// One packet for the host, or the end of the connection.
struct Outgoing {
    std::vector<std::uint8_t> packet;
    std::chrono::microseconds delay{0};  // after the request arrived
    bool close = false;
};

// What the host's side of one connection has sent so far: the update-mode request may span writes,
// and so may a frame.
struct SimConnection {
    std::uint64_t id = 0;  // names the connection in the log
    RequestParser parser;
    std::string recent;  // the last bytes seen in normal mode
};

struct SimCounters {
    std::uint64_t requests = 0;
    std::map<std::int16_t, std::uint64_t> byCommand;
    std::uint64_t finishedUpdates = 0;
    std::uint64_t badFrames = 0;
    std::uint64_t faultedRequests = 0;  // requests that met an injected fault
    std::uint64_t connections = 0;
    std::uint64_t closedConnections = 0;  // by either side
    bool updateMode = false;
};

// The ZPQ-4810 as the updater sees it: normal mode until "FIRMWAREUPDATE\r", then the frame protocol over
// a program memory with flash semantics (an erase sets every bit, programming only clears bits). Its state
// outlives connections, as the device's does across opens. Safe to use from several threads.
class DeviceModel {
public:
    explicit DeviceModel(SimConfig config);

    // Counts a new connection and gives it its own stream state.
    SimConnection connect();
    // Counts the end of a connection, whichever side closed it.
    void disconnect(const SimConnection& connection);
    // Takes the bytes of one host write and returns what the device sends back, in order.
    std::vector<Outgoing> receive(SimConnection& connection, const std::uint8_t* bytes, std::size_t count);

    std::vector<std::uint8_t> memory() const;
    SimCounters counters() const;
    const SimConfig& config() const { return config_; }

private:
    void feedNormal(SimConnection& connection, std::uint8_t byte);
    void logConnection(const SimConnection& connection, const char* what) const;
    void handle(const RequestFrame& frame, std::vector<Outgoing>& out);
    std::vector<std::uint8_t> answer(const RequestFrame& frame, std::chrono::microseconds& delay,
                                     bool& reply);
    bool pieceFits(const std::vector<std::uint8_t>& payload, std::size_t& offset, std::size_t& length) const;
    // Returns true when the request met a fault.
    bool applyFault(std::int16_t cmd, std::uint64_t total, std::uint64_t ofCommand, std::int8_t& command,
                    Outgoing& reply, bool& send) const;

    const SimConfig config_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> memory_;
    SimCounters counters_;
};

}  // namespace Corvel
