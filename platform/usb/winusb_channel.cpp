#include <windows.h>

#include <setupapi.h>
#include <winusb.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/channel/usb_library.h"
#include "platform/usb/usb_session.h"
#include "platform/system/windows_error.h"
#include "platform/usb/winusb_paths.h"

namespace Corvel {
namespace {

// GUID_DEVINTERFACE_USB_DEVICE; spelled out so that no translation unit has to own the usbiodef.h copy.
constexpr GUID usbDeviceInterface{0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};

// Beyond the pipe's own timeout, which should always end a transfer first.
constexpr DWORD transferGraceMs = 250;
// How long an aborted transfer may take to come back.
constexpr DWORD abortWaitMs = 1000;

struct Present {
    std::string instanceId;
    std::string path;
};

// The present devices with `id`; false when the system will not list USB devices, `error` then says why.
bool findPresent(UsbId id, std::vector<Present>& found, std::string& error) {
    const HDEVINFO set =
        SetupDiGetClassDevsA(&usbDeviceInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        error = "USB devices cannot be listed: " + windowsErrorText(GetLastError());
        return false;
    }
    SP_DEVICE_INTERFACE_DATA interface{};
    interface.cbSize = sizeof interface;
    // The enumeration ends with ERROR_NO_MORE_ITEMS; any other failure ends it as well.
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &usbDeviceInterface, index, &interface);
         ++index) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &interface, nullptr, 0, &size, nullptr);
        constexpr DWORD pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
        if (size <= pathOffset) continue;
        const std::unique_ptr<char[]> storage(new char[size]());
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
        detail->cbSize = sizeof *detail;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &interface, detail, size, nullptr, &device)) continue;
        const std::string path(detail->DevicePath, strnlen(detail->DevicePath, size - pathOffset));

        std::vector<char> instance(256, '\0');
        DWORD needed = 0;
        if (!SetupDiGetDeviceInstanceIdA(set, &device, instance.data(), static_cast<DWORD>(instance.size()),
                                         &needed)) {
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= instance.size()) continue;
            instance.assign(needed, '\0');
            if (!SetupDiGetDeviceInstanceIdA(set, &device, instance.data(), needed, nullptr)) continue;
        }
        const std::string instanceId(instance.data(), strnlen(instance.data(), instance.size()));
        if (namesUsbId(path, id) || namesUsbId(instanceId, id)) found.push_back({instanceId, path});
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

constexpr DWORD errorNoSuchDevice = 433;  // ERROR_NO_SUCH_DEVICE, which MinGW's winerror.h lacks

bool meansDeviceGone(DWORD error) {
    switch (error) {
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_DEV_NOT_EXIST:
        case errorNoSuchDevice:
        case ERROR_DEVICE_REMOVED:
            return true;
        default:
            return false;
    }
}

struct Pipes {
    WINUSB_INTERFACE_HANDLE interface = nullptr;
    UCHAR in = 0;
    UCHAR out = 0;
};

// True when the interface's first setting has exactly one IN and one OUT pipe, bulk or interrupt.
bool findPipes(WINUSB_INTERFACE_HANDLE interface, Pipes& found) {
    USB_INTERFACE_DESCRIPTOR descriptor{};
    if (!WinUsb_QueryInterfaceSettings(interface, 0, &descriptor)) return false;
    Pipes candidate{interface, 0, 0};
    int ins = 0;
    int outs = 0;
    for (UCHAR i = 0; i < descriptor.bNumEndpoints; ++i) {
        WINUSB_PIPE_INFORMATION pipe{};
        if (!WinUsb_QueryPipe(interface, 0, i, &pipe)) return false;
        if (pipe.PipeType != UsbdPipeTypeBulk && pipe.PipeType != UsbdPipeTypeInterrupt) continue;
        if (pipe.PipeId & 0x80) {  // the direction bit of the endpoint address
            ++ins;
            candidate.in = pipe.PipeId;
        } else {
            ++outs;
            candidate.out = pipe.PipeId;
        }
    }
    if (ins != 1 || outs != 1) return false;
    found = candidate;
    return true;
}

class WinUsbChannel final : public DeviceChannel {
public:
    explicit WinUsbChannel(std::string key) : key_(std::move(key)), transfer_(std::make_unique<Transfer>()) {
        transfer_->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~WinUsbChannel() override {
        if (inFlight_) {
            WinUsb_AbortPipe(pipes_.interface, pipes_.in);
            WinUsb_AbortPipe(pipes_.interface, pipes_.out);
            CancelIoEx(file_, &transfer_->overlapped);
            // The system may still write into the buffer: better lose it than free it under the transfer.
            if (!settle(abortWaitMs)) (void)transfer_.release();
        }
        if (pipes_.interface && pipes_.interface != first_) WinUsb_Free(pipes_.interface);
        if (first_) WinUsb_Free(first_);
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        if (transfer_ && transfer_->overlapped.hEvent) CloseHandle(transfer_->overlapped.hEvent);
    }
    WinUsbChannel(const WinUsbChannel&) = delete;
    WinUsbChannel& operator=(const WinUsbChannel&) = delete;

    // False with `problem` set when the device cannot be used; the destructor releases what was taken.
    bool open(const std::string& path, std::string& problem) {
        if (!transfer_->overlapped.hEvent) return refuse(problem, "cannot make an event", GetLastError());
        file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_ACCESS_DENIED) {
                problem = key_ + ": access denied; another program has it open, or the WinUSB driver is not "
                                 "installed for it (see README)";
                return false;
            }
            return refuse(problem, "cannot open", error);
        }
        if (!WinUsb_Initialize(file_, &first_)) {
            first_ = nullptr;
            return refuse(problem, "WinUSB cannot use it (is the WinUSB driver installed for it?)", GetLastError());
        }
        // WinUsb_Initialize gives the first interface; the others are reached through it.
        if (!findPipes(first_, pipes_)) {
            for (UCHAR index = 0; index < std::numeric_limits<UCHAR>::max(); ++index) {
                WINUSB_INTERFACE_HANDLE other = nullptr;
                if (!WinUsb_GetAssociatedInterface(first_, index, &other)) break;
                if (findPipes(other, pipes_)) break;
                WinUsb_Free(other);
            }
        }
        if (!pipes_.interface) {
            problem = key_ + ": no interface with one IN and one OUT endpoint";
            return false;
        }
        if (!setTimeout(pipes_.in, usbReadTimeoutMs) || !setTimeout(pipes_.out, usbWriteTimeoutMs))
            return refuse(problem, "cannot set the transfer timeouts", GetLastError());
        readTimeoutMs_ = usbReadTimeoutMs;
        return true;
    }

    std::int32_t read(std::uint8_t* data, std::uint32_t& count, int timeoutMs) override {
        count = 0;
        const int wait = std::max(timeoutMs, 1);  // 0 would tell WinUSB to wait for ever
        if (wait != readTimeoutMs_) {
            if (!setTimeout(pipes_.in, wait)) return fail(usbReadError, GetLastError());
            readTimeoutMs_ = wait;
        }
        ULONG transferred = 0;
        const DWORD result = run(pipes_.in, nullptr, usbPacketSize, static_cast<DWORD>(wait), transferred);
        // A transfer that timed out may still have delivered a packet: hand it on rather than lose it.
        if (transferred > 0) {
            std::memcpy(data, transfer_->packet, transferred);
            count = transferred;
        }
        if (result == ERROR_SUCCESS || result == ERROR_SEM_TIMEOUT) return usbOk;
        return fail(meansDeviceGone(result) ? usbDeviceGone : usbReadError, result);
    }

    std::int32_t write(const std::uint8_t* data, std::size_t count) override {
        if (count > std::numeric_limits<ULONG>::max()) {
            error_ = key_ + ": " + std::to_string(count) + " bytes are too many for one write";
            return usbShortWrite;
        }
        ULONG transferred = 0;
        const DWORD result = run(pipes_.out, data, static_cast<ULONG>(count), usbWriteTimeoutMs, transferred);
        if (result == ERROR_SUCCESS && transferred == count) return usbOk;
        if (result == ERROR_SUCCESS) {
            error_ = key_ + ": the device took " + std::to_string(transferred) + " of " + std::to_string(count) +
                     " bytes";
            return usbShortWrite;
        }
        if (meansDeviceGone(result)) return fail(usbDeviceGone, result);
        if (result == ERROR_SEM_TIMEOUT) return fail(usbWriteTimeout, result);
        return fail(usbShortWrite, result);
    }

    const std::string& lastError() const override { return error_; }

private:
    // Kept apart from the channel so that a transfer the system never gives back can keep its memory.
    struct Transfer {
        OVERLAPPED overlapped{};
        std::uint8_t packet[usbPacketSize];
        std::vector<std::uint8_t> outgoing;
    };

    bool setTimeout(UCHAR pipe, int milliseconds) {
        ULONG value = static_cast<ULONG>(milliseconds);
        return WinUsb_SetPipePolicy(pipes_.interface, pipe, PIPE_TRANSFER_TIMEOUT, sizeof value, &value);
    }

    bool settle(DWORD waitMs) { return WaitForSingleObject(transfer_->overlapped.hEvent, waitMs) == WAIT_OBJECT_0; }

    // One transfer on `pipe`: a read into the packet buffer when `outgoing` is null, else a write of a copy of
    // `outgoing`. ERROR_SUCCESS or the failure's code; `transferred` counts the bytes that went either way.
    DWORD run(UCHAR pipe, const std::uint8_t* outgoing, ULONG length, DWORD timeoutMs, ULONG& transferred) {
        transferred = 0;
        if (inFlight_) {
            if (!settle(0)) return ERROR_BUSY;
            inFlight_ = false;
        }
        Transfer& transfer = *transfer_;
        const HANDLE event = transfer.overlapped.hEvent;
        transfer.overlapped = OVERLAPPED{};
        transfer.overlapped.hEvent = event;
        ResetEvent(event);
        BOOL started;
        if (outgoing) {
            transfer.outgoing.assign(outgoing, outgoing + length);
            started = WinUsb_WritePipe(pipes_.interface, pipe, transfer.outgoing.data(), length, nullptr,
                                       &transfer.overlapped);
        } else {
            length = std::min<ULONG>(length, sizeof transfer.packet);
            started = WinUsb_ReadPipe(pipes_.interface, pipe, transfer.packet, length, nullptr, &transfer.overlapped);
        }
        if (!started && GetLastError() != ERROR_IO_PENDING) return GetLastError();
        bool aborted = false;
        if (!settle(timeoutMs + transferGraceMs)) {
            aborted = true;
            WinUsb_AbortPipe(pipes_.interface, pipe);
            if (!settle(abortWaitMs)) {
                inFlight_ = true;
                return ERROR_SEM_TIMEOUT;
            }
        }
        DWORD count = 0;
        const BOOL done = WinUsb_GetOverlappedResult(pipes_.interface, &transfer.overlapped, &count, FALSE);
        const DWORD error = done ? ERROR_SUCCESS : GetLastError();
        transferred = std::min<ULONG>(count, length);
        if (aborted && error == ERROR_OPERATION_ABORTED) return ERROR_SEM_TIMEOUT;
        return error;
    }

    bool refuse(std::string& problem, const char* what, DWORD error) {
        problem = key_ + ": " + what + ": " + windowsErrorText(error);
        return false;
    }

    std::int32_t fail(std::int32_t status, DWORD error) {
        error_ = key_ + ": " + windowsErrorText(error);
        return status;
    }

    std::string key_;
    std::unique_ptr<Transfer> transfer_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE first_ = nullptr;
    Pipes pipes_;
    int readTimeoutMs_ = 0;
    bool inFlight_ = false;  // a transfer outlived its abort and still holds transfer_
    std::string error_;
};

}  // namespace

struct UsbSession::State {
    std::string error;  // SetupAPI and WinUSB are part of every Windows, so this stays empty
};

UsbSession::UsbSession() : state_(std::make_unique<State>()) {}

UsbSession::~UsbSession() = default;

bool UsbSession::ok() const { return true; }

const std::string& UsbSession::error() const { return state_->error; }

// Arrivals would need a window for WM_DEVICECHANGE or CM_Register_Notification; the station instead looks
// again every 500 ms, which is soon enough for a person plugging in a unit.
bool UsbSession::watch(UsbId, std::function<void(const std::string&, bool)>) { return false; }

void UsbSession::unwatch() {}

std::vector<std::pair<std::string, std::unique_ptr<DeviceChannel>>> UsbSession::openAll(
    UsbId id, std::vector<std::string>& problems, const std::string& onlyKey) {
    std::vector<std::pair<std::string, std::unique_ptr<DeviceChannel>>> opened;
    std::vector<Present> present;
    std::string error;
    if (!findPresent(id, present, error)) {
        problems.push_back(error);
        return opened;
    }
    for (const Present& device : present) {
        const std::string key = "usb:" + device.instanceId;
        if (!onlyKey.empty() && key != onlyKey) continue;  // another unit's controller may hold it
        auto channel = std::make_unique<WinUsbChannel>(key);
        std::string problem;
        if (!channel->open(device.path, problem)) {
            problems.push_back(problem);
            continue;
        }
        opened.emplace_back(key, std::move(channel));
    }
    return opened;
}

// The serial number comes from the instance path, with no request to the device: `wantSerial` costs nothing.
std::vector<UsbSession::Attached> UsbSession::list(UsbId id, const std::function<bool(const std::string&)>&) {
    std::vector<Attached> attached;
    std::vector<Present> present;
    std::string error;
    if (!findPresent(id, present, error)) return attached;
    for (const Present& device : present)
        attached.push_back({"usb:" + device.instanceId, serialFromInstanceId(device.instanceId)});
    return attached;
}

}  // namespace Corvel
