/*
 * Implements the USB stack with libusb. A UsbSession owns one libusb context in its State. openAll
 * walks the device list, keeps devices with the wanted vendor and product id, finds an interface
 * with one IN and one OUT endpoint, claims it, and wraps the handle in a LibusbChannel keyed by
 * bus and port path. LibusbChannel reads one packet and writes one buffer per call, with bulk or
 * interrupt transfers as each endpoint requires, and keeps the text of the last failure. watch
 * registers a hotplug callback and runs a thread that pumps libusb events until unwatch stops it.
 */
#include <libusb.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/usb/usb_session.h"

#include "platform/channel/usb_library.h"

namespace Corvel {
namespace {

// The interface to claim and its two endpoint addresses; each flag picks interrupt rather than
// bulk transfers for that direction.
struct Endpoints {
    int interface = -1;
    std::uint8_t in = 0;
    std::uint8_t out = 0;
    bool inInterrupt = false;
    bool outInterrupt = false;
};

// The interface with exactly one IN and one OUT endpoint, bulk or interrupt.
bool findEndpoints(libusb_device* device, Endpoints& found) {
    libusb_config_descriptor* config = nullptr;
    // The active configuration is preferred; configuration 0 is read only when that fails.
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0) {
        return false;
    }
    bool ok = false;
    // Only alternate setting 0 of each interface is examined, and the loop stops at the first
    // interface that qualifies.
    for (int i = 0; i < config->bNumInterfaces && !ok; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1) continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        Endpoints candidate;
        int ins = 0;
        int outs = 0;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            const int type = endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
            // Control and isochronous endpoints are skipped; an interface with two bulk IN
            // endpoints and one OUT ends with ins 2 and is passed over.
            if (type != LIBUSB_TRANSFER_TYPE_BULK && type != LIBUSB_TRANSFER_TYPE_INTERRUPT) continue;
            const bool interrupt = type == LIBUSB_TRANSFER_TYPE_INTERRUPT;
            if (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                ++ins;
                candidate.in = endpoint.bEndpointAddress;
                candidate.inInterrupt = interrupt;
            } else {
                ++outs;
                candidate.out = endpoint.bEndpointAddress;
                candidate.outInterrupt = interrupt;
            }
        }
        if (ins == 1 && outs == 1) {
            candidate.interface = setting.bInterfaceNumber;
            found = candidate;
            ok = true;
        }
    }
    libusb_free_config_descriptor(config);
    return ok;
}

// Keys a device by bus and hub port chain, not by its device address: bus 3 with ports 1 then 4
// gives "usb:3-1.4".
std::string keyOf(libusb_device* device) {
    std::string key = "usb:" + std::to_string(libusb_get_bus_number(device)) + "-";
    std::uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    for (int i = 0; i < depth; ++i) key += (i ? "." : "") + std::to_string(ports[i]);
    // The port chain is empty for a root hub and an error when eight ports are too few; the key
    // then uses the device address: bus 3, address 5 gives "usb:3-0.5".
    if (depth <= 0) key += "0." + std::to_string(libusb_get_device_address(device));
    return key;
}

// Owns an open handle with its interface claimed; the destructor releases the interface before
// closing the handle, and copying is deleted so that happens once.
class LibusbChannel final : public DeviceChannel {
public:
    LibusbChannel(libusb_device_handle* handle, Endpoints endpoints, std::string key)
        : handle_(handle), endpoints_(endpoints), key_(std::move(key)) {}
    ~LibusbChannel() override {
        libusb_release_interface(handle_, endpoints_.interface);
        libusb_close(handle_);
    }
    LibusbChannel(const LibusbChannel&) = delete;
    LibusbChannel& operator=(const LibusbChannel&) = delete;

    std::int32_t read(std::uint8_t* data, std::uint32_t& count, int timeoutMs) override {
        count = 0;
        // A read takes one packet into this buffer, so `data` needs room for usbPacketSize bytes.
        std::uint8_t packet[usbPacketSize];
        int transferred = 0;
        const int result = transfer(endpoints_.in, endpoints_.inInterrupt, packet, sizeof packet,
                                    &transferred, static_cast<unsigned>(timeoutMs));
        // A transfer that timed out may still have delivered a packet: hand it on rather than lose it.
        if (transferred > 0) {
            std::memcpy(data, packet, static_cast<std::size_t>(transferred));
            count = static_cast<std::uint32_t>(transferred);
        }
        // A timeout is not an error: the caller gets usbOk with count 0, or with whatever bytes
        // did arrive.
        if (result == 0 || result == LIBUSB_ERROR_TIMEOUT) return usbOk;
        return fail(result == LIBUSB_ERROR_NO_DEVICE ? usbDeviceGone : usbReadError, result);
    }

    std::int32_t write(const std::uint8_t* data, std::size_t count) override {
        int transferred = 0;
        // libusb's transfer calls take a non-const buffer; an OUT transfer only reads it.
        const int result = transfer(endpoints_.out, endpoints_.outInterrupt, const_cast<std::uint8_t*>(data),
                                    static_cast<int>(count), &transferred, usbWriteTimeoutMs);
        // Success needs the whole buffer sent; a completed transfer that moved fewer bytes falls
        // through to usbShortWrite.
        if (result == 0 && static_cast<std::size_t>(transferred) == count) return usbOk;
        if (result == LIBUSB_ERROR_NO_DEVICE) return fail(usbDeviceGone, result);
        if (result == LIBUSB_ERROR_TIMEOUT) return fail(usbWriteTimeout, result);
        return fail(usbShortWrite, result);
    }

    const std::string& lastError() const override { return error_; }

private:
    int transfer(std::uint8_t endpoint, bool interrupt, std::uint8_t* data, int length, int* transferred,
                 unsigned timeoutMs) {
        return interrupt ? libusb_interrupt_transfer(handle_, endpoint, data, length, transferred, timeoutMs)
                         : libusb_bulk_transfer(handle_, endpoint, data, length, transferred, timeoutMs);
    }
    // Records "<key>: <libusb text>" for lastError() and passes the status through.
    std::int32_t fail(std::int32_t status, int result) {
        error_ = key_ + ": " + libusb_strerror(static_cast<libusb_error>(result));
        return status;
    }

    libusb_device_handle* handle_;
    Endpoints endpoints_;
    std::string key_;
    std::string error_;
};

}  // namespace

// Shared by the session and its event thread: the thread reads the context and onChange and loops
// on stopEvents, which the owner sets from its own thread, hence atomic.
struct UsbSession::State {
    libusb_context* context = nullptr;
    std::string error;
    std::function<void(const std::string&, bool)> onChange;
    int hotplugHandle = 0;
    std::atomic<bool> stopEvents{false};
    std::thread events;
};

UsbSession::UsbSession() : state_(std::make_unique<State>()) {
    // A failed libusb_init still yields a session: ok() is false, error() says why, openAll and
    // list return nothing, watch returns false, and unwatch does nothing.
    const int result = libusb_init(&state_->context);
    if (result != 0) {
        state_->context = nullptr;
        state_->error = std::string("USB is not available: ") + libusb_strerror(static_cast<libusb_error>(result));
    }
}

UsbSession::~UsbSession() {
    // The event thread uses the context, so it is stopped before libusb_exit.
    unwatch();
    if (state_->context) libusb_exit(state_->context);
}

void UsbSession::unwatch() {
    if (!state_->events.joinable()) return;
    // The flag is set before deregistering, so the woken thread leaves its loop instead of waiting
    // again; onChange is cleared only after join, when no callback can still run; resetting the
    // flag lets watch start again.
    state_->stopEvents = true;
    libusb_hotplug_deregister_callback(state_->context, state_->hotplugHandle);  // also wakes the thread
    state_->events.join();
    state_->stopEvents = false;
    state_->onChange = nullptr;
}

bool UsbSession::ok() const { return state_->context != nullptr; }

const std::string& UsbSession::error() const { return state_->error; }

bool UsbSession::watch(UsbId id, std::function<void(const std::string&, bool)> onChange) {
    State& state = *state_;
    // Refuses without a context, while a watch is already running, or when libusb lacks hotplug
    // support; the caller then has to poll.
    if (!state.context || state.events.joinable() || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return false;
    state.onChange = std::move(onChange);
    // A capture-less lambda converts to libusb's C callback type; State arrives as user data and
    // outlives the registration, since the destructor calls unwatch first.
    const auto callback = [](libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
        static_cast<State*>(self)->onChange(keyOf(device), event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        return 0;  // stay registered
    };
    const int result = libusb_hotplug_register_callback(
        state.context,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_NO_FLAGS, id.vendor, id.product, LIBUSB_HOTPLUG_MATCH_ANY, callback, &state,
        &state.hotplugHandle);
    if (result != LIBUSB_SUCCESS) return false;
    // Hotplug callbacks run inside libusb_handle_events_timeout_completed, so onChange is called
    // on this thread.
    state.events = std::thread([&state] {
        while (!state.stopEvents) {
            timeval wait{0, 100000};  // bounded, so that a stop is seen soon
            libusb_handle_events_timeout_completed(state.context, &wait, nullptr);
        }
    });
    return true;
}

std::vector<std::pair<std::string, std::unique_ptr<DeviceChannel>>> UsbSession::openAll(
    UsbId id, std::vector<std::string>& problems, const std::string& onlyKey) {
    std::vector<std::pair<std::string, std::unique_ptr<DeviceChannel>>> opened;
    if (!state_->context) return opened;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(state_->context, &list);
    // A negative count from a failed listing runs no iteration, and the list is then not freed.
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* device = list[i];
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != 0) continue;
        if (descriptor.idVendor != id.vendor || descriptor.idProduct != id.product) continue;
        const std::string key = keyOf(device);
        if (!onlyKey.empty() && key != onlyKey) continue;  // another unit's controller may hold it
        Endpoints endpoints;
        if (!findEndpoints(device, endpoints)) {
            problems.push_back(key + ": no interface with one IN and one OUT endpoint");
            continue;
        }
        libusb_device_handle* handle = nullptr;
        int result = libusb_open(device, &handle);
        if (result == LIBUSB_ERROR_ACCESS) {
            problems.push_back(key + ": permission denied; install packaging/70-zpq4810.rules (see README)");
            continue;
        }
        if (result != 0) {
            problems.push_back(key + ": " + libusb_strerror(static_cast<libusb_error>(result)));
            continue;
        }
        // Lets libusb detach a kernel driver bound to the interface while it is claimed; its
        // result is not checked, and a claim that still fails is reported below.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        result = libusb_claim_interface(handle, endpoints.interface);
        if (result != 0) {
            problems.push_back(key + ": cannot claim interface " + std::to_string(endpoints.interface) +
                               ": " + libusb_strerror(static_cast<libusb_error>(result)));
            // The handle is closed when the claim fails, so `opened` holds only claimed handles.
            libusb_close(handle);
            continue;
        }
        opened.emplace_back(key, std::make_unique<LibusbChannel>(handle, endpoints, key));
    }
    // Each open handle holds its own reference to its device, so the list's references can be
    // dropped here.
    if (count >= 0) libusb_free_device_list(list, 1);
    return opened;
}

std::vector<UsbSession::Attached> UsbSession::list(UsbId id,
                                                   const std::function<bool(const std::string&)>& wantSerial) {
    std::vector<Attached> attached;
    if (!state_->context) return attached;
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(state_->context, &devices);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) != 0) continue;
        if (descriptor.idVendor != id.vendor || descriptor.idProduct != id.product) continue;
        // serial stays empty when the device has no serial string, wantSerial declines the key,
        // the device cannot be opened, or the read returns no characters.
        Attached unit{keyOf(devices[i]), {}};
        libusb_device_handle* handle = nullptr;
        if (descriptor.iSerialNumber != 0 && (!wantSerial || wantSerial(unit.key)) &&
            libusb_open(devices[i], &handle) == 0) {
            unsigned char serial[128];
            const int length =
                libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, serial, sizeof serial);
            if (length > 0) unit.serial.assign(reinterpret_cast<const char*>(serial), static_cast<std::size_t>(length));
            libusb_close(handle);
        }
        attached.push_back(std::move(unit));
    }
    if (count >= 0) libusb_free_device_list(devices, 1);
    return attached;
}

}  // namespace Corvel
