#include <gtest/gtest.h>

#include <string>

#include "image/firmware_reader.h"
#include "temp_dir.h"

namespace Corvel {
namespace {

// NUL reads as an endless run of nothing, and a folder opens on Windows only when asked for one.
TEST(FirmwareFile, DevicesAndFoldersAreRefusedAtOnce) {
    Testing::TempDir dir;
    for (const std::string& path : {std::string("NUL"), dir.path().string()}) {
        FileCopy table;
        const ImageReadResult result = readFirmwareImage(path.c_str(), table);
        EXPECT_EQ(result.error, ImageReadError::cannotOpen) << path;
        EXPECT_FALSE(result.reason.empty()) << path;
        EXPECT_EQ(table.count, 0) << path;
    }
}

}  // namespace
}  // namespace Corvel
