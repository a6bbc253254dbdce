#include "platform/usb/winusb_paths.h"

#include <cctype>
#include <cstdio>

namespace Corvel {
namespace {

std::string lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

bool namesUsbId(std::string_view text, UsbId id) {
    char wanted[18];
    std::snprintf(wanted, sizeof wanted, "vid_%04x&pid_%04x", static_cast<unsigned>(id.vendor),
                  static_cast<unsigned>(id.product));
    const std::string lower = lowered(text);
    // The first field starting "vid_" is the device's own id; a serial after it may look like one too.
    std::size_t field = 0;
    while (field < lower.size() && lower.compare(field, 4, "vid_") != 0) {
        const std::size_t separator = lower.find_first_of("\\#", field);
        if (separator == std::string::npos) return false;
        field = separator + 1;
    }
    const std::string_view pattern(wanted, 17);
    if (lower.compare(field, pattern.size(), pattern) != 0) return false;
    // Whole fields only: "pid_48101" is another product.
    const std::size_t end = field + pattern.size();
    return end == lower.size() || lower[end] == '&' || lower[end] == '\\' || lower[end] == '#';
}

std::string serialFromInstanceId(std::string_view instanceId) {
    const std::size_t slash = instanceId.rfind('\\');
    if (slash == std::string_view::npos) return {};
    const std::string_view last = instanceId.substr(slash + 1);
    if (last.find('&') != std::string_view::npos) return {};
    return std::string(last);
}

}  // namespace Corvel
