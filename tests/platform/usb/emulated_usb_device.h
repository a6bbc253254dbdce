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

// The emulated USB bus (umockdev's testbed), where emulated units are plugged in and pulled out. One per
// process at a time.
class EmulatedUsbBus {
public:
    EmulatedUsbBus();
    ~EmulatedUsbBus();
    EmulatedUsbBus(const EmulatedUsbBus&) = delete;
    EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;

    UMockdevTestbed* testbed() const { return testbed_; }

private:
    UMockdevTestbed* testbed_;
};

// A ZPQ-4810 on an emulated USB bus (umockdev): libusb finds it by id, and the usbfs requests it makes are
// answered here. OUT packets feed the simulator's device model; its reply packets come back as IN packets.
// With a serial number, its device descriptor names a string descriptor that holds it, as real units' do.
// It is plugged into `port` of bus 1 (key "usb:1-<port>") with a hotplug event. The process must run with
// umockdev's preload library (umockdev-wrapper).
class EmulatedUsbDevice {
public:
    EmulatedUsbDevice(EmulatedUsbBus& bus, DeviceModel& model, std::uint16_t vendor, std::uint16_t product,
                      std::string serial = {}, int port = 1);
    ~EmulatedUsbDevice();
    EmulatedUsbDevice(const EmulatedUsbDevice&) = delete;
    EmulatedUsbDevice& operator=(const EmulatedUsbDevice&) = delete;

    bool ready() const { return ready_; }
    // Sizes of the OUT transfers, in order.
    std::vector<std::size_t> outTransfers() const;
    // String-descriptor requests received so far (a serial number read costs at least one).
    int stringRequests() const;
    // When it was plugged in, and when its first OUT transfer came (the epoch before one did).
    std::chrono::steady_clock::time_point pluggedAt() const { return pluggedAt_; }
    std::chrono::steady_clock::time_point firstOutAt() const;
    // Gives the host a packet of the device's own, outside any request.
    void queuePacket(std::vector<std::uint8_t> packet);
    // The device leaves the bus, with a hotplug event: pending transfers end and every later request fails.
    void unplug();

    static int onIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* self);

private:
    struct Urb {
        UMockdevIoctlData* urb;
        UMockdevIoctlData* buffer;
    };
    bool handle(UMockdevIoctlClient* client);
    // The answer to a control request's setup packet: the bytes of a string descriptor, or nothing (a stall).
    std::vector<std::uint8_t> controlAnswer(const std::uint8_t* setup);
    void deliver();
    void complete(Urb urb, int status, int length);

    EmulatedUsbBus& bus_;
    DeviceModel& model_;
    SimConnection connection_;
    std::string sysPath_;
    std::string node_;
    std::chrono::steady_clock::time_point pluggedAt_;
    std::chrono::steady_clock::time_point firstOutAt_{};
    UMockdevIoctlBase* handler_ = nullptr;
    bool ready_ = false;

    mutable std::mutex mutex_;
    bool unplugged_ = false;
    std::deque<Urb> pendingIn_;
    std::deque<Urb> completed_;
    std::deque<std::vector<std::uint8_t>> packets_;
    std::vector<std::size_t> outTransfers_;
    std::string serial_;
    int stringRequests_ = 0;
};

}  // namespace Corvel::Testing
