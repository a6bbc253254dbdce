/*
 * Builder tests for POSIX systems: a description or source that is a pipe, a directory or a device
 * is refused without blocking. Each such source is left out with one problem, while the remaining
 * sources still build.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "builder_fixture.h"
#include "image/firmware_reader.h"
#include "image/image_builder.h"

namespace Corvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Testing::Builder;

TEST_F(Builder, DescriptionThatIsAPipeIsRefusedAtOnce) {
    const std::string fifo = dir.file("pipe.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const BuildResult result = ExtractIni(fifo.c_str());  // a pipe with no writer would block the open
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].kind, BuildProblemKind::descriptionUnreadable);
}

TEST_F(Builder, SourcesThatAreNotRegularFilesAreLeftOutAtOnce) {
    dir.write("a.bin", {1});
    ASSERT_EQ(::mkfifo(dir.file("pipe.bin").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder.bin");
    const BuildResult result = ExtractIni(describe("[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=pipe.bin\n"
                                                   "SOURCE_2=folder.bin\nSOURCE_3=/dev/zero\nSOURCE_4=a.bin\n"
                                                   "[RESULT]\nVALUE=out.hex\n")
                                              .c_str());
    // The pipe, the folder and /dev/zero each give one sourceUnreadable problem. a.bin is still
    // read, so the image holds the version record and its one block.
    ASSERT_EQ(result.problems.size(), 3u);
    for (const auto& problem : result.problems)
        EXPECT_EQ(problem.kind, BuildProblemKind::sourceUnreadable) << problem.message;
    const FileCopy image = readImage("out.hex");
    ASSERT_EQ(image.count, 2);
    EXPECT_EQ(image.blocks[1].data, Bytes{1});
}

}  // namespace
}  // namespace Corvel
