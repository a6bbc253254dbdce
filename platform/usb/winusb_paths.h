#pragma once

#include <string>
#include <string_view>

#include "platform/usb/usb_session.h"

// The text handling of the WinUSB layer, kept apart from the Windows calls so that it runs anywhere.
namespace Corvel {

// True when `text`, a device interface path ("\\?\usb#vid_1209&pid_4810#...") or a device instance id
// ("USB\VID_1209&PID_4810\..."), names exactly `id`, in any letter case.
bool namesUsbId(std::string_view text, UsbId id);

// The serial number Windows put in a device instance id, or "" when the id's last part was made up by
// Windows (it then holds '&') or is missing.
std::string serialFromInstanceId(std::string_view instanceId);

}  // namespace Corvel
