#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Corvel {

// One entry of an image: `size` data bytes for the device address `address`, counted in 16-bit words.
struct FileBlock {
    std::int32_t size = 0;
    std::int32_t address = 0;
    std::vector<std::uint8_t> data;  // exactly `size` bytes
};

// The block table of one firmware image. Entries are only appended, at index `count`.
struct FileCopy {
    static constexpr std::int32_t capacity = 64;

    std::int32_t count = 0;
    std::array<FileBlock, capacity> blocks;

    void clear() {
        for (auto& block : blocks) block = FileBlock{};
        count = 0;
    }
    bool full() const { return count >= capacity; }
};

}  // namespace Corvel
