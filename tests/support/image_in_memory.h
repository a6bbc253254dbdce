#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "image/firmware_reader.h"

namespace Corvel::Testing {

// True when every block of the image file stands in `memory` at its byte address (twice its word address).
inline bool imageInMemory(const std::string& image, const std::vector<std::uint8_t>& memory) {
    FileCopy table;
    if (firmwareExtract(image.c_str(), &table) != 0) return false;
    for (int b = 0; b < table.count; ++b) {
        const auto& block = table.blocks[b];
        const std::size_t at = 2 * static_cast<std::size_t>(static_cast<std::uint32_t>(block.address));
        if (at > memory.size() || block.data.size() > memory.size() - at ||
            !std::equal(block.data.begin(), block.data.end(),
                        memory.begin() + static_cast<std::ptrdiff_t>(at)))
            return false;
    }
    return true;
}

}  // namespace Corvel::Testing
