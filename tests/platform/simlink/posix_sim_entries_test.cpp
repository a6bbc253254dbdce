#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/simlink/sim_entries.h"
#include "temp_dir.h"

namespace Corvel {
namespace {

// A socket reached through a symbolic link, "./", "//" or a relative name is the same unit as its path.
TEST(SimEntryKey, EverySpellingOfOneSocketIsOneEntry) {
    Testing::TempDir dir;
    const std::string real = std::filesystem::canonical(dir.path()).string();
    std::ofstream(dir.file("u.sock")).put('x');
    std::filesystem::create_symlink(dir.file("u.sock"), dir.file("link.sock"));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string folder = dir.path().string();
    const std::vector<SimEntry> entries =
        parseSimEntries(dir.file("u.sock") + ":" + folder + "/./u.sock:" + folder + "//u.sock:" +
                        dir.file("link.sock") + ":u.sock:" + folder + "/gone/../u.sock:" + dir.file("v.sock"));
    const std::string relative = canonicalDeviceKey("sim:link.sock");
    std::filesystem::current_path(previous);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key(), "sim:" + real + "/u.sock");
    EXPECT_EQ(entries[0].text, dir.file("u.sock"));
    EXPECT_EQ(entries[1].key(), "sim:" + real + "/v.sock");  // not there yet: a station waits for it
    EXPECT_EQ(relative, "sim:" + real + "/u.sock");
}

}  // namespace
}  // namespace Corvel
