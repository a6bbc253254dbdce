/*
 * Tests checkImageContent, findOverlap and readImageToSend on tables built by tableOf, which puts
 * an optional version record first and then blocks of 0x5A bytes at the given word addresses. A
 * block takes its size in bytes rounded up to whole two-byte words, an empty block takes no word,
 * and block indices count the version record as 0.
 */
#include <gtest/gtest.h>

#include "image/image_check.h"
#include "image_records.h"
#include "temp_dir.h"

namespace Corvel {
namespace {

using namespace Testing;

FileCopy tableOf(const std::vector<std::pair<std::int32_t, std::int32_t>>& sizesAndAddresses,
                 bool withVersion = true) {
    FileCopy table;
    if (withVersion) blockAddVersion(&table, versionWord(1, 2, 3), versionAddress);
    for (const auto& [size, address] : sizesAndAddresses)
        addBlock(table, address, Bytes(static_cast<std::size_t>(size), 0x5A));
    return table;
}

TEST(ImageCheck, TellsWhichImagesCanBeFlashed) {
    struct Case {
        const char* name;
        FileCopy table;
        ImageReadError error;
    };
    const Case cases[] = {
        {"version and one block", tableOf({{100, 0x1000}}), ImageReadError::none},
        {"a block without a version record", tableOf({{1, 0}}, false), ImageReadError::none},
        {"odd size ends on its last word", tableOf({{5, 0x100}, {2, 0x103}}), ImageReadError::none},
        {"an empty block on another's words", tableOf({{8, 0x100}, {0, 0x101}}), ImageReadError::none},
        {"no record", tableOf({}, false), ImageReadError::noRecord},
        {"version record only", tableOf({}), ImageReadError::nothingToProgram},
        {"version record and empty blocks", tableOf({{0, 0x100}, {0, 0x200}}), ImageReadError::nothingToProgram},
        {"empty blocks only", tableOf({{0, 0x100}}, false), ImageReadError::nothingToProgram},
        {"odd size reaches the next block", tableOf({{5, 0x100}, {2, 0x102}}), ImageReadError::blocksOverlap},
        {"same address twice", tableOf({{4, 0x100}, {4, 0x100}}), ImageReadError::blocksOverlap},
        {"a block over the version record", tableOf({{16, versionAddress - 4}}), ImageReadError::blocksOverlap},
    };
    for (const auto& c : cases) {
        const ImageReadResult result = checkImageContent(c.table);
        EXPECT_EQ(result.error, c.error) << c.name << ": " << result.reason;
        // A reason is given exactly when the image is refused.
        EXPECT_EQ(result.reason.empty(), c.error == ImageReadError::none) << c.name;
    }
}

TEST(ImageCheck, NamesTheFirstOverlappingPairAndWord) {
    // Blocks 1 and 3 meet first in table order, though 2 and 3 meet too; words above 2^31 stay unsigned.
    const FileCopy table = tableOf({{20, 0x200}, {4, 0x300}, {4, 0x208}, {2, static_cast<std::int32_t>(0xFFFFFFF0u)},
                                    {2, static_cast<std::int32_t>(0xFFFFFFF0u)}});
    const auto overlap = findOverlap(table);
    ASSERT_TRUE(overlap);
    EXPECT_EQ(overlap->first, 1);
    EXPECT_EQ(overlap->second, 3);
    EXPECT_EQ(overlap->word, 0x208u);
    EXPECT_EQ(checkImageContent(table).reason, "blocks 1 and 3 overlap at word 0x00000208");

    // The word is printed as unsigned hex, so the address cast from 0xFFFFFFF0 does not show as
    // negative.
    const FileCopy high = tableOf({{2, static_cast<std::int32_t>(0xFFFFFFF0u)}, {2, static_cast<std::int32_t>(0xFFFFFFF0u)}});
    EXPECT_EQ(checkImageContent(high).reason, "blocks 1 and 2 overlap at word 0xFFFFFFF0");
}

TEST(ImageCheck, EveryImageASenderMustRefuseIsRefusedWithItsReason) {
    TempDir dir;
    // refusedImages() pairs each file's bytes with a fragment that the refusal reason must
    // contain.
    for (const auto& image : refusedImages()) {
        FileCopy table;
        const ImageReadResult result = readImageToSend(dir.write(image.name, image.bytes).c_str(), table);
        EXPECT_FALSE(result.ok()) << image.name;
        EXPECT_NE(result.reason.find(image.reason), std::string::npos) << image.name << ": " << result.reason;
    }
    FileCopy table;
    const Bytes good = versionRecord() + record(3, 0x10, {1, 2, 3});
    EXPECT_TRUE(readImageToSend(dir.write("good.hex", good).c_str(), table).ok());
    EXPECT_EQ(table.count, 2);
}

}  // namespace
}  // namespace Corvel
