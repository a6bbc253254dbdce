#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_builder.h"
#include "platform/system/little_endian.h"

namespace Corvel::Testing {

using Bytes = std::vector<std::uint8_t>;

// One image record as it stands in a file: size, word address, data.
inline Bytes record(std::int32_t size, std::int32_t address, const Bytes& data) {
    // Sized once and copied into: GCC 12 takes an insert after the header for a write past it.
    Bytes out(8 + data.size());
    putLe32(out.data(), static_cast<std::uint32_t>(size));
    putLe32(out.data() + 4, static_cast<std::uint32_t>(address));
    std::copy(data.begin(), data.end(), out.begin() + 8);
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes versionRecord() {
    return record(4, versionAddress, {3, 2, 1, 'V'});
}

// Image files every sender must refuse before any traffic, with a word of the reason each gives.
struct RefusedImage {
    const char* name;
    Bytes bytes;
    const char* reason;
};

inline std::vector<RefusedImage> refusedImages() {
    const Bytes good = versionRecord() + record(4, 0x100, {1, 2, 3, 4});
    return {
        {"empty.hex", {}, "holds no record"},
        {"version-only.hex", versionRecord(), "nothing to program"},
        {"cut.hex", good + Bytes{7, 7, 7}, "3 bytes after the last whole record"},
        // 5 bytes at 0x100 cover words 0x100..0x102; the next block starts on 0x102.
        {"overlap.hex", versionRecord() + record(5, 0x100, {1, 2, 3, 4, 5}) + record(2, 0x102, {6, 7}),
         "blocks 1 and 2 overlap at word 0x00000102"},
    };
}

}  // namespace Corvel::Testing
