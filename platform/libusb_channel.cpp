/*
 * Finds, opens and wraps USB devices of one vendor and product id through libusb. LibusbSession
 * owns the libusb context. openAll enumerates matching devices, picks an interface with exactly
 * one bulk or interrupt IN and OUT endpoint, claims it and returns a LibusbChannel keyed by bus
 * and port path. list reports the same keys with serial numbers without claiming anything. watch
 * registers a hotplug callback and pumps libusb events on a thread of its own until the session is
 * destroyed, and channels hold handles into the session's context, so they must go first.
 */
#include "platform/libusb_channel.h"

#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/usb_library.h"

namespace Corvel {
namespace {

// Whether each endpoint is interrupt rather than bulk decides which libusb transfer call is used.
// interface stays -1 until a match is found.
struct Endpoints {
    int interface = -1;
    std::uint8_t in = 0;
    std::uint8_t out = 0;
    bool inInterrupt = false;
    bool outInterrupt = false;
};

// The interface with exactly one IN and one OUT endpoint, bulk or interrupt.
bool findEndpoints(libusb_device* device, Endpoints& found) {
    // Falls back to the first configuration when the active one cannot be read. If both fail,
    // nothing was allocated and nothing is freed.
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0) {
        return false;
    }
    bool ok = false;
    // Only alternate setting 0 is examined, and control and isochronous endpoints are not counted.
    // The first qualifying interface ends the search.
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
        // With two IN endpoints, candidate.in would hold only the last one, so such an interface
        // is skipped.
        if (ins == 1 && outs == 1) {
            candidate.interface = setting.bInterfaceNumber;
            found = candidate;
            ok = true;
        }
    }
    libusb_free_config_descriptor(config);
    return ok;
}

// The key comes from the physical position, so bus 1 with port path 2,4 gives "usb:1-2.4". When no
// port path can be read, it falls back to the device address, e.g. "usb:1-0.7".
std::string keyOf(libusb_device* device) {
    std::string key = "usb:" + std::to_string(libusb_get_bus_number(device)) + "-";
    std::uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    for (int i = 0; i < depth; ++i) key += (i ? "." : "") + std::to_string(ports[i]);
    if (depth <= 0) key += "0." + std::to_string(libusb_get_device_address(device));
    return key;
}

// Owns an open handle and its claimed interface, both released by the destructor, which is why
// copying is deleted.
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

    // At most one packet of usbPacketSize bytes is read per call, so `data` must hold that many.
    std::int32_t read(std::uint8_t* data, std::uint32_t& count, int timeoutMs) override {
        count = 0;
        std::uint8_t packet[usbPacketSize];
        int transferred = 0;
        const int result = transfer(endpoints_.in, endpoints_.inInterrupt, packet, sizeof packet,
                                    &transferred, static_cast<unsigned>(timeoutMs));
        // A transfer that timed out may still have delivered a packet: hand it on rather than lose it.
        if (transferred > 0) {
            std::memcpy(data, packet, static_cast<std::size_t>(transferred));
            count = static_cast<std::uint32_t>(transferred);
        }
        // A timeout counts as success; count alone tells the caller whether anything arrived, 0
        // meaning nothing did.
        if (result == 0 || result == LIBUSB_ERROR_TIMEOUT) return usbOk;
        return fail(result == LIBUSB_ERROR_NO_DEVICE ? usbDeviceGone : usbReadError, result);
    }

    // The whole buffer goes out in one transfer, and anything less than all of it is reported as a
    // failure.
    std::int32_t write(const std::uint8_t* data, std::size_t count) override {
        int transferred = 0;
        // The const_cast only satisfies libusb's non-const buffer parameter; an OUT transfer reads
        // from it.
        const int result = transfer(endpoints_.out, endpoints_.outInterrupt, const_cast<std::uint8_t*>(data),
                                    static_cast<int>(count), &transferred, usbWriteTimeoutMs);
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
    // Stores the unit key and libusb's text for `result`, later read through lastError, and passes
    // `status` through so callers can return it directly.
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

// The value must be up to four hex digits, a colon, up to four hex digits, and nothing after.
// "1209:4810" parses, while "1209:48100" leaves a character past %n and is refused with the
// defaults kept.
UsbId usbIdFromEnvironment(std::string& error) {
    UsbId id;
    const char* text = std::getenv("ZPQ4810_USB_ID");
    if (text == nullptr || *text == '\0') return id;
    unsigned vendor = 0;
    unsigned product = 0;
    int consumed = 0;
    if (std::sscanf(text, "%4x:%4x%n", &vendor, &product, &consumed) == 2 && text[consumed] == '\0') {
        id.vendor = static_cast<std::uint16_t>(vendor);
        id.product = static_cast<std::uint16_t>(product);
    } else {
        error = std::string("ZPQ4810_USB_ID \"") + text + "\" is not vvvv:pppp in hexadecimal";
    }
    return id;
}

// A failed init leaves context_ null, which ok() reports and which makes openAll and list return
// empty and watch return false.
LibusbSession::LibusbSession() {
    const int result = libusb_init(&context_);
    if (result != 0) {
        context_ = nullptr;
        error_ = std::string("USB is not available: ") + libusb_strerror(static_cast<libusb_error>(result));
    }
}

LibusbSession::~LibusbSession() {
    // The stop flag is set before the wake-up so the loop exits rather than waiting again. The
    // join comes before libusb_exit because the thread still uses the context.
    if (events_.joinable()) {
        stopEvents_ = true;
        libusb_hotplug_deregister_callback(context_, hotplugHandle_);  // also wakes the event thread
        events_.join();
    }
    if (context_) libusb_exit(context_);
}

bool LibusbSession::watch(UsbId id, std::function<void()> onChange) {
    // A second watch is refused while the event thread runs.
    if (!context_ || events_.joinable() || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return false;
    onChange_ = std::move(onChange);
    // A captureless lambda converts to libusb's C callback type; the session travels as the
    // user-data pointer.
    const auto callback = [](libusb_context*, libusb_device*, libusb_hotplug_event, void* self) {
        static_cast<LibusbSession*>(self)->onChange_();
        return 0;  // stay registered
    };
    const int result = libusb_hotplug_register_callback(
        context_,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_NO_FLAGS, id.vendor, id.product, LIBUSB_HOTPLUG_MATCH_ANY, callback, this, &hotplugHandle_);
    if (result != LIBUSB_SUCCESS) return false;
    // This thread drives libusb's event handling, so hotplug callbacks, and onChange_, run on it.
    events_ = std::thread([this] {
        while (!stopEvents_) {
            timeval wait{0, 100000};  // bounded, so that a stop is seen soon
            libusb_handle_events_timeout_completed(context_, &wait, nullptr);
        }
    });
    return true;
}

std::vector<std::pair<std::string, std::unique_ptr<DeviceChannel>>> LibusbSession::openAll(
    UsbId id, std::vector<std::string>& problems, const std::string& onlyKey) {
    std::vector<std::pair<std::string, std::unique_ptr<DeviceChannel>>> opened;
    if (!context_) return opened;
    libusb_device** list = nullptr;
    // A negative count is a libusb error: the loop is skipped and no list is freed.
    const ssize_t count = libusb_get_device_list(context_, &list);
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
        // Asks libusb to detach any kernel driver bound to the interface when claiming it.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        result = libusb_claim_interface(handle, endpoints.interface);
        if (result != 0) {
            problems.push_back(key + ": cannot claim interface " + std::to_string(endpoints.interface) +
                               ": " + libusb_strerror(static_cast<libusb_error>(result)));
            libusb_close(handle);
            continue;
        }
        // Ownership of the handle passes to the channel here; each earlier failure after
        // libusb_open closes it itself.
        opened.emplace_back(key, std::make_unique<LibusbChannel>(handle, endpoints, key));
    }
    // Unreferencing the listed devices is fine because open handles hold their own reference.
    if (count >= 0) libusb_free_device_list(list, 1);
    return opened;
}

std::vector<LibusbSession::Attached> LibusbSession::list(UsbId id) {
    std::vector<Attached> attached;
    if (!context_) return attached;
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &devices);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) != 0) continue;
        if (descriptor.idVendor != id.vendor || descriptor.idProduct != id.product) continue;
        Attached unit{keyOf(devices[i]), {}};
        libusb_device_handle* handle = nullptr;
        // Opening without claiming suffices to read the serial string. A device with no serial
        // index, or one that cannot be opened, is still listed, with an empty serial.
        if (descriptor.iSerialNumber != 0 && libusb_open(devices[i], &handle) == 0) {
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
