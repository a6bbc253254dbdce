#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/firmware_reader.h"
#include "image/firmware_writer.h"
#include "platform/little_endian.h"

namespace Corvel::Testing {

using Bytes = std::vector<std::uint8_t>;

inline void addBlock(FileCopy& table, std::int32_t address, Bytes data) {
    FileBlock& block = table.blocks[table.count++];
    block.size = static_cast<std::int32_t>(data.size());
    block.address = address;
    block.data = std::move(data);
}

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

inline void expectSameTable(const FileCopy& a, const FileCopy& b) {
    ASSERT_EQ(a.count, b.count);
    for (int i = 0; i < a.count; ++i) {
        EXPECT_EQ(a.blocks[i].size, b.blocks[i].size) << i;
        EXPECT_EQ(a.blocks[i].address, b.blocks[i].address) << i;
        EXPECT_EQ(a.blocks[i].data, b.blocks[i].data) << i;
    }
}

}  // namespace Corvel::Testing
