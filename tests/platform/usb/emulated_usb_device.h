#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/device_model.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace Corvel::Testing {

class EmulatedUsbBus;

// A ZPQ-4810 on an emulated USB bus, made by EmulatedUsbBus::plug: libusb finds it by id, and the usbfs
// requests it makes are answered here. OUT packets feed the simulator's device model; its reply packets come
// back as IN packets, each no sooner than the model's delay for it (an erase takes its time). Its device
// descriptor names a string descriptor that holds its serial number, as real units' do.
class EmulatedUsbDevice {
public:
    EmulatedUsbDevice(EmulatedUsbBus& bus, const SimConfig& config, std::string serial, int port,
                      int address);
    ~EmulatedUsbDevice();
    EmulatedUsbDevice(const EmulatedUsbDevice&) = delete;
    EmulatedUsbDevice& operator=(const EmulatedUsbDevice&) = delete;

    bool ready() const { return ready_; }
    DeviceModel& model() { return model_; }
    // Sizes of the OUT transfers, in order.
    std::vector<std::size_t> outTransfers() const;
    // String-descriptor requests received so far (a serial number read costs at least one), and those that
    // came after the first OUT transfer, that is while the host was updating it.
    int stringRequests() const;
    int stringRequestsAfterFirstOut() const;
    // Requests for the string that holds its serial number, answered so far.
    int serialReads() const;
    // When it was plugged in, and when its first and its last OUT transfer came (the epoch before one did).
    std::chrono::steady_clock::time_point pluggedAt() const { return pluggedAt_; }
    std::chrono::steady_clock::time_point firstOutAt() const;
    std::chrono::steady_clock::time_point lastOutAt() const;
    // Gives the host a packet of the device's own, outside any request.
    void queuePacket(std::vector<std::uint8_t> packet);
    // The device leaves the bus, with a hotplug event: pending transfers end and every later request fails.
    void unplug();

    static int onIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* self);

private:
    using Clock = std::chrono::steady_clock;
    struct Urb {
        UMockdevIoctlData* urb;
        UMockdevIoctlData* buffer;
        UMockdevIoctlClient* client;
    };
    struct Packet {
        std::vector<std::uint8_t> bytes;
        Clock::time_point due;
    };
    bool makeNode(const std::string& path);
    // Makes the node poll writable (`ready`) or not, as completed requests wait to be reaped or none do.
    void signalCompletions(bool ready);
    bool handle(UMockdevIoctlClient* client);
    // The answer to a control request's setup packet: the bytes of a string descriptor, or nothing (a stall).
    std::vector<std::uint8_t> controlAnswer(const std::uint8_t* setup);
    void deliver();
    void complete(Urb urb, int status, int length);
    static void release(Urb urb);

    EmulatedUsbBus& bus_;
    DeviceModel model_;
    SimConnection connection_;
    std::string sysPath_;
    std::string node_;
    Clock::time_point pluggedAt_;
    int nodeFd_ = -1;
    UMockdevIoctlBase* handler_ = nullptr;
    bool ready_ = false;

    mutable std::mutex mutex_;
    bool unplugged_ = false;
    Clock::time_point firstOutAt_{};
    Clock::time_point lastOutAt_{};
    std::deque<Urb> pendingIn_;
    std::deque<Urb> completed_;
    std::deque<Packet> packets_;
    std::vector<std::size_t> outTransfers_;
    std::string serial_;
    int stringRequests_ = 0;
    int serialReads_ = 0;
    int stringRequestsAtFirstOut_ = 0;
};

}  // namespace Corvel::Testing
