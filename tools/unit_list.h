#pragma once

#include <string>
#include <vector>

#include "station/unit_watcher.h"

namespace Corvel {

// One unit a line: its key, and its serial number after two spaces when it has one.
std::string presentUnitsText(const std::vector<PresentUnit>& units);
// One JSON array of {"key", "serial"}, the serial null when unknown.
std::string presentUnitsJson(const std::vector<PresentUnit>& units);

}  // namespace Corvel
