/*
 * Drives ExtractIni over release descriptions written by the Builder fixture and checks both the
 * problems it reports and the image it writes. The tests cover how version strings become the
 * version word, how sources take addresses and which sources are left out, and the limits that
 * stop the image being written. They also cover how unreadable descriptions, sources and results
 * are reported. BlockAdd checks that blockAddFile and blockAddVersion refuse without changing the
 * table.
 */
#include "image/image_builder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "builder_fixture.h"
#include "image/firmware_reader.h"
#include "platform/system/little_endian.h"
#include "temp_dir.h"

namespace Corvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Testing::Builder;
using Testing::readBytes;
using Testing::TempDir;

TEST_F(Builder, VersionWords) {
    struct Case {
        const char* value;
        std::uint32_t word;
        bool parses;
    };
    // Each part goes into one byte below the 0x56 top byte: 300 keeps only its low byte 0x2C, -1
    // becomes 0xFF, and a missing part counts as zero. Cases that do not parse still write the
    // image, with a badVersion problem.
    const Case cases[] = {
        {"1.2.3", 0x56010203, true}, {"2.1.7", 0x56020107, true}, {"300.2.1", 0x562C0201, true},
        {"1.2", 0x56010200, false},  {"", 0x56000000, false},     {"-1.0.0", 0x56FF0000, true},
    };
    for (const auto& c : cases) {
        const std::string ini =
            describe(std::string("[VERSION]\nVALUE=") + c.value + "\n[RESULT]\nVALUE=out.hex\n");
        const BuildResult result = ExtractIni(ini.c_str());
        EXPECT_TRUE(result.imageWritten) << c.value;
        EXPECT_EQ(has(result, BuildProblemKind::badVersion), !c.parses) << c.value;
        // Size 4 and the version address, with the word filled in at offset 8.
        Bytes expected{4, 0, 0, 0, 0x02, 0x00, 0x05, 0x00, 0, 0, 0, 0};
        putLe32(expected.data() + 8, c.word);
        EXPECT_EQ(readBytes(dir.file("out.hex")), expected) << c.value;
    }
}

TEST_F(Builder, SourcesAddressesAndGaps) {
    dir.write("a.bin", {0xA1, 0xA2});
    dir.write("b.bin", {0xB1});
    dir.write("d.bin", {0xD1});
    dir.write("empty.bin", {});
    // ADDRESS values are read as hexadecimal with or without 0x. A source without a valid address
    // takes the last one set, even one set for a skipped source.
    const std::string ini = describe(
        "[VERSION]\nVALUE=1.0.0\n"
        "[INPUT]\n"
        "SOURCE_1=missing.bin\nADDRESS_1=8000\n"  // skipped, but its address carries over
        "SOURCE_2=a.bin\n"
        "SOURCE_3=b.bin\nADDRESS_3=0x9000\n"
        "SOURCE_4=empty.bin\nADDRESS_4=zz\n"  // keeps 0x9000
        "SOURCE_5=\n"                         // ends the list
        "SOURCE_6=d.bin\n"
        "[RESULT]\nVALUE=out.hex\n");
    const BuildResult result = ExtractIni(ini.c_str());
    // Only the missing file is reported; the bad ADDRESS_4 and the entries after the empty
    // SOURCE_5 cause no problem.
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].kind, BuildProblemKind::sourceUnreadable);
    EXPECT_NE(result.problems[0].message.find("missing.bin"), std::string::npos);
    EXPECT_NE(result.problems[0].message.find("release.ini"), std::string::npos);
    EXPECT_TRUE(result.imageWritten);

    const FileCopy table = readImage("out.hex");
    // The version record, a.bin, b.bin and empty.bin; d.bin comes after the end of the list and is
    // left out.
    ASSERT_EQ(table.count, 4);
    EXPECT_EQ(table.blocks[1].address, 0x8000);
    EXPECT_EQ(table.blocks[1].data, (Bytes{0xA1, 0xA2}));
    EXPECT_EQ(table.blocks[2].address, 0x9000);
    EXPECT_EQ(table.blocks[3].address, 0x9000);
    EXPECT_EQ(table.blocks[3].size, 0);
    // Each record is its 8-byte header plus its data: 4, 2, 1 and 0 data bytes.
    EXPECT_EQ(readBytes(dir.file("out.hex")).size(), 12u + 10u + 9u + 8u);
}

TEST_F(Builder, FirstAddressDefaultsToZeroAndNoSourcesGiveTwelveBytes) {
    dir.write("a.bin", {1});
    ExtractIni(
        describe("[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=a.bin\n[RESULT]\nVALUE=one.hex\n").c_str());
    EXPECT_EQ(readImage("one.hex").blocks[1].address, 0);

    // Still written, as the description asks, but no sender takes an image with nothing to program.
    for (const char* input : {"", "[INPUT]\nSOURCE_1=missing.bin\n"}) {
        const BuildResult result =
            ExtractIni(describe(std::string("[VERSION]\nVALUE=1.0.0\n") + input + "[RESULT]\nVALUE=none.hex\n").c_str());
        EXPECT_TRUE(result.imageWritten) << input;
        ASSERT_TRUE(has(result, BuildProblemKind::nothingToProgram)) << input;
        EXPECT_NE(result.problems.back().message.find("release.ini: no source could be read"), std::string::npos)
            << result.problems.back().message;
        EXPECT_EQ(readBytes(dir.file("none.hex")).size(), 12u);
    }
}

TEST_F(Builder, OverlappingSourcesAreReportedAndStillWritten) {
    dir.write("a.bin", {1, 2, 3});
    dir.write("b.bin", {4, 5});
    // SOURCE_2 has no address of its own, so it keeps SOURCE_1's: both start on word 0x1000.
    const BuildResult result = ExtractIni(describe("[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=a.bin\nADDRESS_1=1000\n"
                                                   "SOURCE_2=b.bin\n[RESULT]\nVALUE=out.hex\n")
                                              .c_str());
    EXPECT_TRUE(result.imageWritten);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].kind, BuildProblemKind::sourcesOverlap);
    // The message names the description, both entries with their files, and the first shared word.
    EXPECT_EQ(result.problems[0].message, dir.file("release.ini") +
              ": SOURCE_1 \"a.bin\" and SOURCE_2 \"b.bin\" overlap at word 0x00001000: the image "
              "cannot be flashed");
    // The version record and both blocks are written despite the overlap.
    EXPECT_EQ(readImage("out.hex").count, 3);
}

TEST_F(Builder, RefusesToWriteWhenALimitIsPassedOrNoResultIsNamed) {
    dir.write("big.bin", Bytes(dataFileSize + 1, 0));
    dir.write("max.bin", Bytes(dataFileSize, 0x11));
    dir.write("one.bin", {1});
    std::string many = "[VERSION]\nVALUE=1.0.0\n[INPUT]\n";
    // 64 sources plus the version record is one record more than the image takes.
    for (int n = 1; n <= 64; ++n) many += "SOURCE_" + std::to_string(n) + "=one.bin\n";
    struct Case {
        std::string body;
        BuildProblemKind kind;
    };
    const Case cases[] = {
        {"[INPUT]\nSOURCE_1=big.bin\n", BuildProblemKind::sourceTooLong},
        {many, BuildProblemKind::tooManySources},
        {"[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=one.bin\n", BuildProblemKind::noResult},
    };
    for (const auto& c : cases) {
        const BuildResult result = ExtractIni(
            describe(c.body + "[RESULT]\nVALUE=" + (c.kind == BuildProblemKind::noResult ? "" : "out.hex") +
                     "\n")
                .c_str());
        EXPECT_TRUE(has(result, c.kind));
        EXPECT_FALSE(result.imageWritten);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.hex")));
    }

    // Exactly the limits still build.
    std::string sixtyThree = "[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=max.bin\nADDRESS_1=100000\n";
    for (int n = 2; n <= 63; ++n)
        sixtyThree += "SOURCE_" + std::to_string(n) + "=one.bin\nADDRESS_" + std::to_string(n) + "=" +
                      std::to_string(200000 + n) + "\n";
    const BuildResult result = ExtractIni(describe(sixtyThree + "[RESULT]\nVALUE=out.hex\n").c_str());
    EXPECT_TRUE(result.ok());
    const FileCopy table = readImage("out.hex");
    EXPECT_EQ(table.count, 64);
    EXPECT_EQ(table.blocks[1].size, static_cast<std::int32_t>(dataFileSize));
}

TEST_F(Builder, ReportsUnreadableDescriptionAndUnwritableImage) {
    // An absent description gives exactly one problem, and that problem names the file.
    BuildResult result = ExtractIni(dir.file("absent.ini").c_str());
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].kind, BuildProblemKind::descriptionUnreadable);
    EXPECT_NE(result.problems[0].message.find("absent.ini"), std::string::npos);

    dir.write("a.bin", {1});
    result = ExtractIni(
        describe("[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=a.bin\n[RESULT]\nVALUE=no/dir/out.hex\n").c_str());
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].kind, BuildProblemKind::imageUnwritable);
    EXPECT_NE(result.problems[0].message.find("no/dir/out.hex"), std::string::npos);
}

TEST_F(Builder, LongValuesAreHeldWhole) {
    // A 150-character directory name puts both values well past 150 characters, and both must be
    // kept whole.
    const std::string longDir(150, 'd');
    std::filesystem::create_directory(dir.path() / longDir);
    dir.write(longDir + "/src.bin", {7, 7});
    const BuildResult result = ExtractIni(describe("[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=" + longDir +
                                                   "/src.bin\n[RESULT]\nVALUE=" + longDir + "/out.hex\n")
                                              .c_str());
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(readImage(longDir + "/out.hex").blocks[1].data, (Bytes{7, 7}));
}

TEST_F(Builder, DescriptionsAreReadWholeOrRefused) {
    dir.write("a.bin", {1});
    dir.write("b.bin", {2});
    // A NUL byte would end a line for a reader that stops there, and the rest would be read as a line.
    std::string withNul = "[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=a.bin\nNOTE=x";
    withNul += '\0';
    withNul += "SOURCE_2=b.bin\n[RESULT]\nVALUE=out.hex\n";
    BuildResult result = ExtractIni(describe(withNul).c_str());
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].kind, BuildProblemKind::descriptionUnreadable);
    EXPECT_NE(result.problems[0].message.find("NUL"), std::string::npos) << result.problems[0].message;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.hex")));

    // A directory passed as the description is refused the same way.
    result = ExtractIni(dir.path().string().c_str());  // a folder
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].kind, BuildProblemKind::descriptionUnreadable);

    // A line of any length is one line: what looks like a key at its tail stays part of its value.
    const std::string longNote = "NOTE=" + std::string(3 << 20, 'n') + "SOURCE_2=b.bin\n";
    result = ExtractIni(
        describe("[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=a.bin\n" + longNote + "[RESULT]\nVALUE=out.hex\n")
            .c_str());
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(readImage("out.hex").count, 2);  // the version and a.bin only
}

TEST(BlockAdd, FileRefusalsLeaveTheTableUnchanged) {
    TempDir dir;
    FileCopy table;
    // A missing file and a directory are both refused before any slot is used.
    EXPECT_EQ(blockAddFile(&table, dir.file("missing.bin").c_str(), 0), -1);
    EXPECT_EQ(blockAddFile(&table, dir.path().string().c_str(), 0), -1);
    EXPECT_EQ(table.count, 0);
    const std::string one = dir.write("one.bin", {1});
    // Every slot fills with one-byte files at addresses 0 upwards; after that, the next file and a
    // version record are both refused and the count stays at capacity.
    for (int i = 0; i < FileCopy::capacity; ++i) ASSERT_EQ(blockAddFile(&table, one.c_str(), i), 0);
    EXPECT_EQ(blockAddFile(&table, one.c_str(), 0), -1);
    EXPECT_EQ(blockAddVersion(&table, 0, 0), -1);
    EXPECT_EQ(table.count, FileCopy::capacity);
}

}  // namespace
}  // namespace Corvel
