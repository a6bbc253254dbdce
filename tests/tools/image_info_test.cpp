/*
 * Checks describeRecords and imageInfoJson on a hand-built block table. A version record is
 * decoded only at versionAddress, a block gets its CRC-32 and byte address, and quotes and
 * backslashes in the name are escaped in the JSON.
 */
#include "tools/image_info.h"

#include <gtest/gtest.h>

#include "image/image_builder.h"

namespace Corvel {
namespace {

TEST(ImageInfo, DecodesTheVersionRecordOnlyWhereItBelongs) {
    FileCopy table;
    blockAddVersion(&table, versionWord(300, 2, 1), versionAddress);
    blockAddVersion(&table, versionWord(1, 2, 3), versionAddress + 1);  // right shape, wrong address
    FileBlock& block = table.blocks[table.count++];
    block.size = 9;
    block.address = 0x7FFFFFFF;
    block.data = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const auto records = describeRecords(table);
    ASSERT_EQ(records.size(), 3u);
    // The major number 300 comes back as 44, that is 300 - 256.
    EXPECT_EQ(records[0].version, "44.2.1");
    EXPECT_FALSE(records[1].version);
    EXPECT_EQ(records[2].crc32, 0xCBF43926u);  // the CRC-32 check value of "123456789"
    // The byte address is twice the word address: 0x7FFFFFFF * 2 = 0xFFFFFFFE.
    EXPECT_EQ(records[2].byteAddress, 0xFFFFFFFEull);
    EXPECT_NE(imageInfoJson({"a \"quoted\"\\name", 0, 0}, records).find("\"a \\\"quoted\\\"\\\\name\""),
              std::string::npos);
}

}  // namespace
}  // namespace Corvel
