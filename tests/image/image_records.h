/*
 * Helpers for building and comparing block tables by hand: addBlock fills the next slot, takes the
 * size from the data and bumps count, and expectSameTable checks two tables block by block.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/firmware_reader.h"
#include "image/firmware_writer.h"
#include "image_bytes.h"
#include "platform/system/little_endian.h"

namespace Corvel::Testing {

inline void addBlock(FileCopy& table, std::int32_t address, Bytes data) {
    FileBlock& block = table.blocks[table.count++];
    block.size = static_cast<std::int32_t>(data.size());
    block.address = address;
    block.data = std::move(data);
}

inline void expectSameTable(const FileCopy& a, const FileCopy& b) {
    // ASSERT returns at once on unequal counts, so the loop never reads blocks that only one table
    // has.
    ASSERT_EQ(a.count, b.count);
    for (int i = 0; i < a.count; ++i) {
        EXPECT_EQ(a.blocks[i].size, b.blocks[i].size) << i;
        EXPECT_EQ(a.blocks[i].address, b.blocks[i].address) << i;
        EXPECT_EQ(a.blocks[i].data, b.blocks[i].data) << i;
    }
}

}  // namespace Corvel::Testing
