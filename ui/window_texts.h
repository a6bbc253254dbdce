#pragma once

namespace Corvel::Texts {

constexpr const char* windowTitle = "ZPQ-4810 - Firmware Update";
constexpr const char* heading = "ZPQ-4810 Tunable Laser Controller Firmware Update";
constexpr const char* updateButton = "Update";
constexpr const char* defaultImage = "firmware.hex";

// Asked when the window is closed while an update runs.
constexpr const char* closeWhileUpdatingCaption = "Update in progress";
constexpr const char* closeWhileUpdating =
    "Closing now stops the update and leaves the ZPQ-4810 without a complete firmware until it is updated "
    "again.\nClose anyway?";

}  // namespace Corvel::Texts
