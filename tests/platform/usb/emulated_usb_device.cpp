/*
 * Emulates a USB device on umockdev by answering usbfs ioctls on a fake `/dev/bus/usb` node. The
 * constructor attaches the ioctl handler, writes the sysfs descriptors, makes the node as a FIFO,
 * then adds the device record, which announces it. `handle`, holding `mutex_`, works through each
 * request. Control URBs are answered at once from `controlAnswer`, OUT URBs feed the model and
 * complete at once, and IN URBs wait in `pendingIn_` until `deliver` pairs them with due packets.
 * Completed URBs sit in `completed_` until the client that submitted them reaps them, and
 * `signalCompletions` keeps the FIFO's writability in step with whether any are waiting. `unplug`
 * fails the waiting IN URBs, leaves the node readable, and removes the device.
 */
#include "emulated_usb_device.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "emulated_usb_bus.h"
#include "platform/usb/usb_session.h"

namespace Corvel::Testing {
namespace {

// This index goes into the device descriptor, and `controlAnswer` answers it with the serial
// number. Index 0 is written instead when there is no serial.
constexpr std::uint8_t serialIndex = 3;

// Device descriptor, then one configuration with one vendor-class interface and bulk endpoints
// 0x01 OUT and 0x81 IN of 64 bytes.
std::vector<std::uint8_t> descriptors(std::uint16_t vendor, std::uint16_t product,
                                      std::uint8_t serialString) {
    // clang-format off
    return {
        0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40,
        static_cast<std::uint8_t>(vendor), static_cast<std::uint8_t>(vendor >> 8),
        static_cast<std::uint8_t>(product), static_cast<std::uint8_t>(product >> 8),
        0x00, 0x01, 0x00, 0x00, serialString, 0x01,
        0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,
        0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00,
        0x07, 0x05, 0x01, 0x02, 0x40, 0x00, 0x00,
        0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,
    };
    // clang-format on
}

// Errors from `create_directories` are ignored, because a missing directory then makes the open,
// and so the result, fail.
bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace

// `unplugged_` starts true, so requests that arrive before setup finishes get `ENODEV`. If setup
// fails, the destructor's `unplug()` then does nothing.
EmulatedUsbDevice::EmulatedUsbDevice(EmulatedUsbBus& bus, const SimConfig& config, std::string serial,
                                     int port, int address)
    : bus_(bus),
      model_(config),
      connection_(model_.connect()),
      sysPath_("/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port)),
      unplugged_(true),
      serial_(std::move(serial)) {
    char devnum[16];
    // The address is zero-padded to three digits, as in usbfs: address 2 gives
    // `/dev/bus/usb/001/002`.
    std::snprintf(devnum, sizeof devnum, "%03d", address);
    node_ = std::string("/dev/bus/usb/001/") + devnum;
    // For address 2 the minor is 1.
    const std::string minor = std::to_string(address - 1);  // bus 1's minors start at 0
    char ids[64];
    // In each `A:` attribute, the escaped `\n` is the trailing newline of the sysfs file's value,
    // while the real newline ends the record line.
    std::snprintf(ids, sizeof ids, "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\n", defaultUsbVendorId,
                  defaultUsbProductId);
    const std::vector<std::uint8_t> bytes =
        descriptors(defaultUsbVendorId, defaultUsbProductId, serial_.empty() ? 0 : serialIndex);
    const std::string description =
        "P: " + sysPath_ + "\nE: DEVNAME=" + node_ +
        "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: BUSNUM=001\nE: DEVNUM=" + devnum +
        "\nE: MAJOR=189\nE: MINOR=" + minor + "\nA: busnum=1\\n\nA: devnum=" + std::to_string(address) +
        "\\n\n" + ids + "A: bConfigurationValue=1\\n\nA: speed=12\\n\nA: dev=189:" + minor + "\\n\n";
    UMockdevTestbed* testbed = bus_.testbed();
    GError* error = nullptr;
    // The handler before the node: libusb may open the node as soon as it exists, and a node without a
    // handler of its own is answered by umockdev's default one, which knows nothing of USB.
    handler_ = umockdev_ioctl_base_new();
    // `this` is the signal's user data, which `onIoctl` casts back. The destructor disconnects by
    // the same pointer.
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedUsbDevice::onIoctl), this);
    if (!umockdev_testbed_attach_ioctl(testbed, node_.c_str(), handler_, &error)) {
        std::fprintf(stderr, "umockdev: %s\n", error->message);
        g_error_free(error);
        // Every early return leaves `ready_` false, so the test reports a failed setup.
        return;
    }
    // umockdev announces a device as soon as its text attributes are written: its descriptors and its node
    // are made first, so that they are there when libusb comes to read and open it, as a real device's are
    // when udev's event comes.
    if (!writeFile(bus_.root() + "/sys" + sysPath_ + "/descriptors", bytes) ||
        !makeNode(bus_.root() + node_)) {
        std::fprintf(stderr, "umockdev: cannot make the descriptors or the node of %s\n", node_.c_str());
        return;
    }
    // On the bus from the moment libusb may hear of it, which is before add_from_string returns.
    {
        std::lock_guard lock(mutex_);
        unplugged_ = false;
    }
    // Stamped just before the announcement, so a host's first request never comes before
    // `pluggedAt_`.
    pluggedAt_ = Clock::now();
    if (!umockdev_testbed_add_from_string(testbed, description.c_str(), &error)) {
        std::fprintf(stderr, "umockdev: %s\n", error->message);
        g_error_free(error);
        std::lock_guard lock(mutex_);
        unplugged_ = true;
        return;
    }
    // Even after a successful add, the device counts as ready only when the process runs under
    // umockdev's preload.
    ready_ = umockdev_in_mock_environment();
}

// The node is a FIFO that the host polls, as it polls a usbfs node: writable when a request has completed,
// full (so not writable) while none has. A plain file would always be writable, and every host waiting for
// a transfer would spin through requests here, taking the processor from the others.
bool EmulatedUsbDevice::makeNode(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // `mkfifo` fails if the path already exists. Each unit's new address gives it a new path.
    if (::mkfifo(path.c_str(), 0666) != 0) return false;
    // `O_RDWR` keeps the FIFO open without waiting for a second end. `O_NONBLOCK` lets the fill
    // and drain loops stop at `EAGAIN`.
    nodeFd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (nodeFd_ < 0) return false;
    ::fcntl(nodeFd_, F_SETPIPE_SZ, 4096);  // one page: a byte fills it
    // The node starts full, because no request has completed yet.
    signalCompletions(false);
    return true;
}

void EmulatedUsbDevice::signalCompletions(bool ready) {
    // Draining makes the FIFO readable-empty, so writable. Filling goes on until a write would
    // block. With the pipe at one page, a single 4096-byte write fills it.
    char bytes[4096] = {};
    if (ready) {
        while (::read(nodeFd_, bytes, sizeof bytes) > 0) {
        }
    } else {
        while (::write(nodeFd_, bytes, sizeof bytes) > 0) {
        }
    }
}

EmulatedUsbDevice::~EmulatedUsbDevice() {
    // Order matters: pending transfers are failed first, then the handler is detached so no ioctl
    // runs while the held references are dropped.
    unplug();
    umockdev_testbed_detach_ioctl(bus_.testbed(), node_.c_str(), nullptr);
    g_signal_handlers_disconnect_by_data(handler_, this);
    {
        std::lock_guard lock(mutex_);
        for (auto* list : {&pendingIn_, &completed_})
            for (Urb& urb : *list) release(urb);
    }
    g_object_unref(handler_);
    if (nodeFd_ >= 0) ::close(nodeFd_);
}

std::chrono::steady_clock::time_point EmulatedUsbDevice::firstOutAt() const {
    std::lock_guard lock(mutex_);
    return firstOutAt_;
}

std::chrono::steady_clock::time_point EmulatedUsbDevice::lastOutAt() const {
    std::lock_guard lock(mutex_);
    return lastOutAt_;
}

std::vector<std::size_t> EmulatedUsbDevice::outTransfers() const {
    std::lock_guard lock(mutex_);
    return outTransfers_;
}

int EmulatedUsbDevice::stringRequests() const {
    std::lock_guard lock(mutex_);
    return stringRequests_;
}

int EmulatedUsbDevice::serialReads() const {
    std::lock_guard lock(mutex_);
    return serialReads_;
}

int EmulatedUsbDevice::stringRequestsAfterFirstOut() const {
    std::lock_guard lock(mutex_);
    // For example, 3 string requests before the first OUT transfer and 5 in all gives 2. With no
    // OUT transfer yet it is 0.
    return outTransfers_.empty() ? 0 : stringRequests_ - stringRequestsAtFirstOut_;
}

// Callers hold `mutex_`, which guards the counters it bumps.
std::vector<std::uint8_t> EmulatedUsbDevice::controlAnswer(const std::uint8_t* setup) {
    const std::uint8_t requestType = setup[0];
    const std::uint8_t request = setup[1];
    // `wValue` is little-endian: the high byte is the descriptor type and the low byte is its
    // index. Setup bytes `0x80 0x06 0x03 0x03` give 0x0303, which is a string descriptor at
    // `serialIndex`.
    const unsigned value = setup[2] | (setup[3] << 8);
    if (requestType != 0x80 || request != 0x06 || (value >> 8) != 0x03) return {};  // GET_DESCRIPTOR, string
    ++stringRequests_;
    const unsigned index = value & 0xFF;
    if (index == 0) return {4, 0x03, 0x09, 0x04};  // the languages: US English
    if (index != serialIndex || serial_.empty()) return {};
    ++serialReads_;
    // The first byte is the total length: "ZPQ00042" gives 2 + 2 × 8 = 18 bytes.
    std::vector<std::uint8_t> answer{static_cast<std::uint8_t>(2 + 2 * serial_.size()), 0x03};
    for (const char c : serial_) answer.insert(answer.end(), {static_cast<std::uint8_t>(c), 0});  // UTF-16LE
    return answer;
}

void EmulatedUsbDevice::queuePacket(std::vector<std::uint8_t> packet) {
    std::lock_guard lock(mutex_);
    // The due time is the epoch, so the packet is due at once. `deliver` sends it to a waiting IN
    // request, or it waits for the next one submitted.
    packets_.push_back({std::move(packet), {}});
    deliver();
}

void EmulatedUsbDevice::unplug() {
    std::lock_guard lock(mutex_);
    // A second call does nothing, so the destructor can call it after a test already did.
    if (unplugged_) return;
    unplugged_ = true;
    signalCompletions(true);  // every request fails now, as a vanished usbfs node's poll says
    while (!pendingIn_.empty()) {
        // Each waiting IN URB ends with `-ESHUTDOWN` and moves to `completed_`, where the host can
        // still reap it after the unplug.
        complete(pendingIn_.front(), -ESHUTDOWN, 0);
        pendingIn_.pop_front();
    }
    const std::string sys = "/sys" + sysPath_;
    // The remove event is sent before the device record goes, so listeners hear of it while its
    // sysfs path still exists.
    umockdev_testbed_uevent(bus_.testbed(), sys.c_str(), "remove");
    umockdev_testbed_remove_device(bus_.testbed(), sys.c_str());
}

// Drops the three references taken in `USBDEVFS_SUBMITURB`: two from `umockdev_ioctl_data_resolve`
// and the client's from `g_object_ref`.
void EmulatedUsbDevice::release(Urb urb) {
    g_object_unref(urb.buffer);
    g_object_unref(urb.urb);
    g_object_unref(urb.client);
}

void EmulatedUsbDevice::complete(Urb urb, int status, int length) {
    // The status and length go into the host's `usbdevfs_urb` through the resolved data that the
    // reap later hands back.
    auto* request = reinterpret_cast<usbdevfs_urb*>(urb.urb->data);
    request->status = status;
    request->actual_length = length;
    // The FIFO is drained only when the first completion arrives. After that it is already
    // writable.
    if (completed_.empty()) signalCompletions(true);
    completed_.push_back(urb);
}

void EmulatedUsbDevice::deliver() {
    // A packet that is not due yet goes out with a later request: the host keeps asking while it waits.
    const Clock::time_point now = Clock::now();
    // Oldest IN request takes the oldest packet. A packet not yet due also holds back every packet
    // queued behind it.
    while (!pendingIn_.empty() && !packets_.empty() && packets_.front().due <= now) {
        Urb urb = pendingIn_.front();
        pendingIn_.pop_front();
        const std::vector<std::uint8_t> packet = std::move(packets_.front().bytes);
        packets_.pop_front();
        const std::size_t length =
            std::min<std::size_t>(packet.size(), static_cast<std::size_t>(urb.buffer->data_len));
        std::memcpy(urb.buffer->data, packet.data(), length);
        complete(urb, 0, static_cast<int>(length));
    }
}

int EmulatedUsbDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    // A static entry point for the GObject signal. The returned bool tells umockdev that the
    // request was handled.
    return static_cast<EmulatedUsbDevice*>(self)->handle(client);
}

bool EmulatedUsbDevice::handle(UMockdevIoctlClient* client) {
    // The lock spans the whole request, so the queues, model and counters stay consistent against
    // `queuePacket`, `unplug` and the getters on other threads.
    std::lock_guard lock(mutex_);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // After the unplug only reaps go through, so the host can still collect the transfers that
    // `unplug` failed.
    if (unplugged_ && request != USBDEVFS_REAPURBNDELAY) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
            std::uint32_t mask = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                 USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            std::memcpy(caps->data, &mask, sizeof mask);
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(caps);
            return true;
        }
        case USBDEVFS_SUBMITURB: {
            // Resolves the URB struct, then the buffer that its `buffer` field points to,
            // `buffer_length` bytes long, in the client's memory.
            UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
            auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
            UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
                urbData, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), nullptr);
            // Ours until the reap, with the open it came through: only that open reaps it, as with usbfs.
            Urb held{urbData, buffer, static_cast<UMockdevIoctlClient*>(g_object_ref(client))};
            if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
                // The setup packet, then room for the answer; a request it cannot answer stalls.
                const std::size_t room =
                    urb->buffer_length > 8 ? static_cast<std::size_t>(urb->buffer_length) - 8 : 0;
                const std::vector<std::uint8_t> answer =
                    urb->buffer_length >= 8 ? controlAnswer(buffer->data) : std::vector<std::uint8_t>{};
                const std::size_t length = std::min(room, answer.size());
                if (length > 0) std::memcpy(buffer->data + 8, answer.data(), length);
                // For a serial request with 255 bytes of room and an 18-byte answer, the URB
                // completes with status 0 and length 18. An empty answer stalls with `-EPIPE`.
                complete(held, answer.empty() ? -EPIPE : 0, static_cast<int>(length));
            } else if (urb->endpoint & 0x80) {
                // An IN request waits here until a packet is due for it.
                pendingIn_.push_back(held);
            } else {
                const Clock::time_point now = Clock::now();
                // The first OUT transfer sets the baseline that `stringRequestsAfterFirstOut`
                // counts from.
                if (outTransfers_.empty()) {
                    firstOutAt_ = now;
                    stringRequestsAtFirstOut_ = stringRequests_;
                }
                lastOutAt_ = now;
                outTransfers_.push_back(static_cast<std::size_t>(urb->buffer_length));
                for (Outgoing& out :
                     model_.receive(connection_, buffer->data, static_cast<std::size_t>(urb->buffer_length)))
                    if (!out.close) packets_.push_back({std::move(out.packet), now + out.delay});
                // An OUT transfer always completes in full at once.
                complete(held, 0, urb->buffer_length);
            }
            // Called after every submit, so a new IN request or a now-due packet is paired without
            // waiting for another call.
            deliver();
            // The submit ioctl itself succeeds; the URB's result comes through the reap.
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_REAPURBNDELAY: {
            // Only URBs this client submitted are found, so another open of the node never reaps
            // them.
            const auto own = std::find_if(completed_.begin(), completed_.end(),
                                          [client](const Urb& urb) { return urb.client == client; });
            if (own == completed_.end()) {
                // With nothing to reap, the host gets `EAGAIN`, or `ENODEV` once the device is
                // gone and its last completions are reaped.
                umockdev_ioctl_client_complete(client, -1, unplugged_ ? ENODEV : EAGAIN);
                return true;
            }
            const Urb urb = *own;
            completed_.erase(own);
            // The FIFO goes back to full after the last reap. After an unplug it stays drained, so
            // the host's poll keeps waking and sees the device gone.
            if (completed_.empty() && !unplugged_) signalCompletions(false);
            UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
            // Returns the URB pointer as the client sees it, the way usbfs's reap hands back the
            // caller's own struct.
            umockdev_ioctl_data_set_ptr(pointer, 0, urb.urb);
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(pointer);
            release(urb);
            return true;
        }
        case USBDEVFS_DISCARDURB: {
            // The argument is the address of the URB in the client's memory, matched against
            // `client_addr`.
            const unsigned long address = *reinterpret_cast<const unsigned long*>(arg->data);
            for (auto it = pendingIn_.begin(); it != pendingIn_.end(); ++it) {
                // Only this client's waiting IN URBs can be discarded. Any other URB gets
                // `EINVAL`.
                if (it->client != client || it->urb->client_addr != address) continue;
                complete(*it, -ENOENT, 0);
                // `complete` has taken its copy of the URB, and the return right after the erase
                // means the invalidated iterator is never used again.
                pendingIn_.erase(it);
                umockdev_ioctl_client_complete(client, 0, 0);
                return true;
            }
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return true;
        }
        case USBDEVFS_CONTROL: {
            UMockdevIoctlData* ctrlData =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
            auto* ctrl = reinterpret_cast<usbdevfs_ctrltransfer*>(ctrlData->data);
            // The setup packet is rebuilt from the struct. `wIndex` and `wLength` stay zero,
            // because `controlAnswer` reads only the first four bytes.
            const std::uint8_t setup[8] = {ctrl->bRequestType,
                                           ctrl->bRequest,
                                           static_cast<std::uint8_t>(ctrl->wValue),
                                           static_cast<std::uint8_t>(ctrl->wValue >> 8),
                                           0,
                                           0,
                                           0,
                                           0};
            const std::vector<std::uint8_t> answer = controlAnswer(setup);
            // The answer is cut to the caller's `wLength`: an 18-byte serial string asked for with
            // `wLength` 4 copies 4 bytes.
            const std::size_t length = std::min<std::size_t>(answer.size(), ctrl->wLength);
            if (length > 0) {
                UMockdevIoctlData* data = umockdev_ioctl_data_resolve(
                    ctrlData, offsetof(usbdevfs_ctrltransfer, data), ctrl->wLength, nullptr);
                std::memcpy(data->data, answer.data(), length);
                g_object_unref(data);
            }
            if (answer.empty()) {
                umockdev_ioctl_client_complete(client, -1, EPIPE);
            } else {
                // As in usbfs, a successful synchronous control transfer returns the number of
                // bytes transferred.
                umockdev_ioctl_client_complete(client, static_cast<long>(length), 0);
            }
            g_object_unref(ctrlData);
            return true;
        }
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver is bound
            return true;
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESET:
            // These are accepted as no-ops, since the emulated device has a single configuration
            // and nothing to reset.
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        default:
            // Any other ioctl gets `ENOTTY`, as an unknown ioctl does from the kernel.
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return true;
    }
}

}  // namespace Corvel::Testing
