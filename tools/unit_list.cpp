/*
 * Renders the present units, either as plain lines for people or as one compact JSON array for
 * scripts.
 */
#include "tools/unit_list.h"

#include <nlohmann/json.hpp>

namespace Corvel {

std::string presentUnitsText(const std::vector<PresentUnit>& units) {
    std::string text;
    for (const PresentUnit& unit : units) text += unit.key + (unit.serial.empty() ? "" : "  " + unit.serial) + "\n";
    return text;
}

std::string presentUnitsJson(const std::vector<PresentUnit>& units) {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const PresentUnit& unit : units) {
        nlohmann::ordered_json entry;
        entry["key"] = unit.key;
        // An empty serial is written as JSON null, never as an empty string.
        entry["serial"] = unit.serial.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(unit.serial);
        json.push_back(std::move(entry));
    }
    // Compact, on one line; invalid UTF-8 in a key or serial is replaced rather than throwing.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace Corvel
