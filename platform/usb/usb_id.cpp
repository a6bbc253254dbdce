/*
 * Reads the USB id from ZPQ4810_USB_ID; when it is unset or empty, the default id comes back with
 * no error.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/usb/usb_session.h"

namespace Corvel {

UsbId usbIdFromEnvironment(std::string& error) {
    UsbId id;
    const char* text = std::getenv("ZPQ4810_USB_ID");
    if (text == nullptr || *text == '\0') return id;
    unsigned vendor = 0;
    unsigned product = 0;
    int consumed = 0;
    // Each %4x takes at most four hex digits and %n records where parsing stopped, so "abcd:0123"
    // is accepted while "abcd:0123x" stops at 9 and is rejected.
    if (std::sscanf(text, "%4x:%4x%n", &vendor, &product, &consumed) == 2 && text[consumed] == '\0') {
        id.vendor = static_cast<std::uint16_t>(vendor);
        id.product = static_cast<std::uint16_t>(product);
    } else {
        error = std::string("ZPQ4810_USB_ID \"") + text + "\" is not vvvv:pppp in hexadecimal";
    }
    return id;
}

}  // namespace Corvel
