/*
 * Ties the raw byte link to a UsbLibrary. The constructor opens the devices and takes the first
 * key of the table. read and write pass each call to the library with that key. gone_ is set as
 * soon as any call reports usbDeviceGone and is never cleared here.
 */
#include "link/usb_comm.h"

#include <algorithm>
#include <cstring>

#include "platform/device/usb.h"

namespace Corvel {

USBComm::USBComm() : USBComm(std::make_unique<USB>()) {}

USBComm::USBComm(std::unique_ptr<UsbLibrary> library) : m_USB(std::move(library)) {
    open();
}

USBComm::~USBComm() = default;

void USBComm::open() {
    // On failure error stays true and the key stays empty; later reads and writes still go to the
    // library with that empty key.
    if (!m_USB->OpenDevices(0, true)) {
        error = true;
        return;
    }
    const std::vector<std::string> keys = m_USB->GetDeviceTable();
    if (!keys.empty()) m_pDeviceKey = keys.front();
    error = false;
}

std::int32_t USBComm::read(std::uint8_t* data, std::uint32_t nNumberOfBytesToRead,
                           std::uint32_t* lpNumberOfBytesRead) {
    std::uint8_t packet[usbPacketSize];
    std::uint32_t count = 0;
    const std::int32_t status = m_USB->ReadBinary(m_pDeviceKey, packet, count);
    if (status == usbDeviceGone) gone_ = true;
    // The clamp drops the rest of a packet: a 64-byte packet read into a 10-byte request stores 10
    // bytes, and the other 54 are lost.
    count = std::min({count, nNumberOfBytesToRead, usbPacketSize});
    if (count > 0) std::memcpy(data, packet, count);
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = count;
    return status;
}

std::int32_t USBComm::write(const std::uint8_t* data, std::uint32_t nNumberOfBytesToWrite, std::uint32_t*) {
    if (nNumberOfBytesToWrite == 0) return 0;
    const std::int32_t status =
        m_USB->WriteBinary(m_pDeviceKey, data, static_cast<std::int32_t>(nNumberOfBytesToWrite));
    if (status == usbDeviceGone) gone_ = true;
    return status;
}

std::string USBComm::lastError() const {
    return m_USB->lastError();
}

}  // namespace Corvel
