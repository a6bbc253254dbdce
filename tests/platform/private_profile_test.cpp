/*
 * Tests GetPrivateProfileStringA from platform/private_profile.h on an INI file in a temporary
 * folder, covering case-insensitive names, trimmed values, a ';' inside a value, a 300-character
 * value, and missing keys, sections and files.
 */
#include "platform/private_profile.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace Corvel {
namespace {

using Testing::TempDir;

TEST(PrivateProfile, FollowsTheWindowsReaderRules) {
    TempDir dir;
    const std::string longPath(300, 'p');
    // SOURCE_1 is given twice with different case, so the lookup shows that the first match wins.
    const std::string ini = dir.writeText("r.ini",
                                          "; comment\n"
                                          "[Input]\n"
                                          "source_1 =   a b.bin  \n"
                                          "SOURCE_1 = second.bin\n"
                                          "SOURCE_2 = odd;name.bin\n"
                                          "SOURCE_3 = " +
                                              longPath +
                                              "\n"
                                              "[RESULT]\nVALUE=out.hex\n");
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {"INPUT", "SOURCE_1", "a b.bin"},       // names compare without case, blanks trimmed, first wins
        {"INPUT", "SOURCE_2", "odd;name.bin"},  // a ';' inside a value belongs to it
        {"INPUT", "SOURCE_3", longPath},        // held whole
        {"input", "source_4", "dflt"},          // missing key gives the default
        {"VERSION", "VALUE", "dflt"},           // missing section too
        {"result", "value", "out.hex"},
    };
    // The return value must equal the length of the expected string, whether it comes from the
    // file or the default.
    for (const auto& c : cases) {
        std::string value;
        EXPECT_EQ(GetPrivateProfileStringA(c.section, c.key, "dflt", value, ini.c_str()), c.expected.size())
            << c.key;
        EXPECT_EQ(value, c.expected) << c.section << " " << c.key;
    }
}

// The value starts as "old" to show that a missing file replaces it with the default rather than
// leaving it.
TEST(PrivateProfile, MissingFileReadsAsEmpty) {
    std::string value = "old";
    EXPECT_EQ(GetPrivateProfileStringA("VERSION", "VALUE", "", value, "/nonexistent/release.ini"), 0u);
    EXPECT_EQ(value, "");
}

}  // namespace
}  // namespace Corvel
