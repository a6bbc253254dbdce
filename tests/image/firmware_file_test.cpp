/*
 * Checks firmware image files end to end: tables built with the record helpers are written by
 * firmwareCreate and compared byte for byte, then read back by firmwareExtract or
 * readFirmwareImage. Damaged files must be refused without touching the table. Each record is a
 * 4-byte little-endian size, a 4-byte little-endian address, then the data bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "image/firmware_reader.h"
#include "image/firmware_writer.h"
#include "image/image_builder.h"
#include "image_records.h"
#include "temp_dir.h"

namespace Corvel {
namespace {

using namespace Testing;

TEST(FirmwareFile, WritesTheDocumentedExampleByteForByte) {
    TempDir dir;
    FileCopy table;
    blockAddVersion(&table, versionWord(2, 1, 7), versionAddress);
    addBlock(table, 0x1000, {0xAA, 0xBB, 0xCC});
    const std::string path = dir.file("fw.hex");
    ASSERT_EQ(firmwareCreate(path.c_str(), &table), 0);
    // Version 2.1.7 is the word 0x56020107, stored low byte first as 07 01 02 56 after the size 4
    // and the version address.
    const Bytes version{0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x05, 0x00, 0x07, 0x01, 0x02, 0x56};
    // Size 3, address 0x1000, then the three data bytes; records follow one another with no
    // padding.
    const Bytes source{0x03, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(readBytes(path), version + source);
}

TEST(FirmwareFile, RoundTripsEveryRecordIncludingEmptyOnes) {
    TempDir dir;
    FileCopy written;
    blockAddVersion(&written, versionWord(1, 2, 3), versionAddress);
    // A zero-size record is still written as its 8-byte header and is read back as a block of its
    // own.
    addBlock(written, 0x8000, {});  // an empty source file's block
    addBlock(written, 0x8001, {1, 2, 3, 4, 5});
    const std::string path = dir.file("fw.hex");
    ASSERT_EQ(firmwareCreate(path.c_str(), &written), 0);
    EXPECT_EQ(readBytes(path), record(4, versionAddress, {3, 2, 1, 0x56}) + record(0, 0x8000, {}) +
                                   record(5, 0x8001, {1, 2, 3, 4, 5}));

    FileCopy read;
    ASSERT_EQ(firmwareExtract(path.c_str(), &read), 0);
    expectSameTable(read, written);
}

TEST(FirmwareFile, EmptyTableGivesEmptyFileAndBack) {
    TempDir dir;
    FileCopy table;
    const std::string path = dir.file("empty.hex");
    ASSERT_EQ(firmwareCreate(path.c_str(), &table), 0);
    EXPECT_TRUE(readBytes(path).empty());
    // Reading an empty file succeeds and yields no blocks.
    EXPECT_EQ(firmwareExtract(path.c_str(), &table), 0);
    EXPECT_EQ(table.count, 0);
}

TEST(FirmwareFile, RefusedFilesLeaveTheTableUntouched) {
    TempDir dir;
    Bytes tooMany;
    // These are 64 one-byte records at addresses 0 to 63. The table in the loop below already
    // holds one block, so they pass its capacity, while SixtyFourRecordsFitExactly fits the same
    // 64 into an empty table.
    for (int i = 0; i < 64; ++i) tooMany = tooMany + record(1, i, {static_cast<std::uint8_t>(i)});
    struct Case {
        const char* name;
        Bytes file;
        ImageReadError error;
    };
    // A full 8-byte header whose size runs past the end of the file gives truncatedData; a tail
    // shorter than a header gives cutRecord.
    const Case cases[] = {
        {"data shorter than size", record(1, 0, {9}) + record(4, 0, {1, 2}), ImageReadError::truncatedData},
        {"size far beyond the file", record(1, 0, {1}) + record(0x7FFFFFFF, 0, {1, 2}),
         ImageReadError::truncatedData},
        {"negative size", record(-1, 0, {1, 2, 3, 4}), ImageReadError::negativeSize},
        {"64 records after one already held", tooMany, ImageReadError::tooManyRecords},
        // A cut copy must not pass for a shorter image.
        {"size word and two bytes", Bytes{5, 0, 0, 0, 1, 2}, ImageReadError::cutRecord},
        {"record then 3 stray bytes", record(2, 7, {9, 9}) + Bytes{1, 2, 3}, ImageReadError::cutRecord},
        {"record then a size word only", record(2, 7, {9, 9}) + Bytes{1, 0, 0, 0}, ImageReadError::cutRecord},
    };
    for (const auto& c : cases) {
        FileCopy table;
        // The seeded block shows that a refused read leaves the table as it was: still one block,
        // its data intact and slot 1 unwritten.
        addBlock(table, 0x77, {0xEE});
        const std::string path = dir.write("bad.hex", c.file);
        const ImageReadResult result = readFirmwareImage(path.c_str(), table);
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_FALSE(result.reason.empty()) << c.name;
        EXPECT_EQ(firmwareExtract(path.c_str(), &table), -1) << c.name;
        ASSERT_EQ(table.count, 1) << c.name;
        EXPECT_EQ(table.blocks[0].data, Bytes{0xEE}) << c.name;
        EXPECT_EQ(table.blocks[1].size, 0) << c.name;
        EXPECT_TRUE(table.blocks[1].data.empty()) << c.name;
    }

    FileCopy table;
    // An empty path and an absent file both fail, and the table stays at zero blocks.
    EXPECT_EQ(firmwareExtract("", &table), -1);
    EXPECT_EQ(firmwareExtract(dir.file("missing.hex").c_str(), &table), -1);
    EXPECT_EQ(table.count, 0);
}

TEST(FirmwareFile, SixtyFourRecordsFitExactly) {
    TempDir dir;
    Bytes file;
    for (int i = 0; i < 64; ++i) file = file + record(1, i, {static_cast<std::uint8_t>(i)});
    FileCopy table;
    ASSERT_EQ(firmwareExtract(dir.write("full.hex", file).c_str(), &table), 0);
    EXPECT_EQ(table.count, 64);
    EXPECT_EQ(table.blocks[63].data, Bytes{63});
}

TEST(FirmwareFile, WritingAgainReplacesTheImageAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("fw.hex");
    FileCopy first;
    addBlock(first, 0, {1, 2, 3});
    FileCopy second;
    addBlock(second, 0x100, {4, 5});
    ASSERT_EQ(firmwareCreate(path.c_str(), &first), 0);
    ASSERT_EQ(firmwareCreate(path.c_str(), &second), 0);  // over an existing file, on every system
    EXPECT_EQ(readBytes(path), record(2, 0x100, {4, 5}));
    // A single directory entry shows that no temporary file was left beside the image.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    EXPECT_EQ(firmwareCreate(dir.file("no/such/dir/fw.hex").c_str(), &second), -1);
    // Writing to a path that is a directory fails, and the directory and its one file stay as they
    // were.
    EXPECT_EQ(firmwareCreate(dir.path().string().c_str(), &second), -1);  // a folder is not replaced
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace Corvel
