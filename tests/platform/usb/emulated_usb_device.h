#pragma once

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

// A ZPQ-4810 on an emulated USB bus (umockdev): libusb finds it by id, and the usbfs requests it makes are
// answered here. OUT packets feed the simulator's device model; its reply packets come back as IN packets.
// With a serial number, its device descriptor names a string descriptor that holds it, as real units' do.
// The process must run with umockdev's preload library (umockdev-wrapper).
class EmulatedUsbDevice {
public:
    EmulatedUsbDevice(DeviceModel& model, std::uint16_t vendor, std::uint16_t product, std::string serial = {});
    ~EmulatedUsbDevice();
    EmulatedUsbDevice(const EmulatedUsbDevice&) = delete;
    EmulatedUsbDevice& operator=(const EmulatedUsbDevice&) = delete;

    bool ready() const { return ready_; }
    // Sizes of the OUT transfers, in order.
    std::vector<std::size_t> outTransfers() const;
    // String-descriptor requests received so far (a serial number read costs at least one).
    int stringRequests() const;
    // Gives the host a packet of the device's own, outside any request.
    void queuePacket(std::vector<std::uint8_t> packet);
    // The device leaves the bus: pending transfers end and every later request fails.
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

    DeviceModel& model_;
    SimConnection connection_;
    UMockdevTestbed* testbed_ = nullptr;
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
