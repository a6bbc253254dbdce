/*
 * Tests GetPrivateProfileStringA by writing INI text into a temporary folder and reading values
 * back. The cases pin down how names match, how values are trimmed and unquoted, where a key line
 * splits, how comments, sections and line ends are recognised, and what a missing file or key
 * yields. The return value is always checked against the length of the string produced.
 */
#include "platform/files/private_profile.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "temp_dir.h"

namespace Corvel {
namespace {

using Testing::TempDir;

TEST(PrivateProfile, FollowsTheWindowsReaderRules) {
    TempDir dir;
    // A 300-character value checks that long values come back without truncation.
    const std::string longPath(300, 'p');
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
    for (const auto& c : cases) {
        std::string value;
        // The return value is the length of the string stored, including when the default is used.
        EXPECT_EQ(GetPrivateProfileStringA(c.section, c.key, "dflt", value, ini.c_str()), c.expected.size())
            << c.key;
        EXPECT_EQ(value, c.expected) << c.section << " " << c.key;
    }
}

// Reads every case's key from `section` and compares it with what the case expects.
struct ValueCase {
    const char* key;
    const char* expected;
};

// Each lookup uses "dflt" as the default, so a case expecting "dflt" means the key was not found.
void expectValues(const std::string& ini, const char* section, std::initializer_list<ValueCase> cases) {
    for (const auto& c : cases) {
        std::string value;
        const std::size_t length = GetPrivateProfileStringA(section, c.key, "dflt", value, ini.c_str());
        EXPECT_EQ(length, value.size()) << c.key;
        EXPECT_EQ(value, c.expected) << "key " << c.key;
    }
}

TEST(PrivateProfile, RemovesOnePairOfMatchingQuotes) {
    TempDir dir;
    // Quotes are removed only when the trimmed value both begins and ends with the same quote
    // character.
    const std::string ini = dir.writeText("q.ini",
                                          "[S]\n"
                                          "SPACED=\"a b.bin\"\n"
                                          "VERSION =  \"1.2.3\"  \n"
                                          "SINGLE='x'\n"
                                          "EMPTY=\"\"\n"
                                          "INNER=\" padded \"\n"
                                          "NESTED='\"x\"'\n"
                                          "MISMATCHED=\"x'\n"
                                          "LONE=\"\n"
                                          "MIDDLE=a\"b\"\n"
                                          "LEADING=\"a\"b\n");
    expectValues(ini, "S",
                 {
                     {"SPACED", "a b.bin"},
                     {"VERSION", "1.2.3"},  // blanks are trimmed before the quotes are looked at
                     {"SINGLE", "x"},
                     {"EMPTY", ""},
                     {"INNER", " padded "},  // blanks inside the quotes stay
                     {"NESTED", "\"x\""},    // only one pair goes
                     {"MISMATCHED", "\"x'"},
                     {"LONE", "\""},
                     {"MIDDLE", "a\"b\""},
                     {"LEADING", "\"a\"b"},
                 });
}

TEST(PrivateProfile, SplitsAKeyLineOnlyAtItsFirstEquals) {
    TempDir dir;
    // Colons, backslashes and blanks all stay in the key. Only the first '=' separates key from
    // value.
    const std::string ini = dir.writeText("s.ini",
                                          "[S]\n"
                                          "SOURCE_1:x=y\n"
                                          "SOURCE_2:not a key line\n"
                                          "C:\\fw\\app.bin=1\n"
                                          "name : spaced = v\n"
                                          "URL=http://host/a=b\n");
    expectValues(ini, "S",
                 {
                     {"SOURCE_1:x", "y"},
                     {"SOURCE_1", "dflt"},
                     {"SOURCE_2", "dflt"},
                     {"C:\\fw\\app.bin", "1"},
                     {"C", "dflt"},
                     {"name : spaced", "v"},
                     {"URL", "http://host/a=b"},
                 });
}

TEST(PrivateProfile, CommentsSectionsAndLineEnds) {
    TempDir dir;
    // A key before any section header belongs to no named section, so INPUT does not see it.
    const std::string orphan = dir.writeText("o.ini", "SOURCE_1=no section\n[Input]\nSOURCE_2=x\n");
    expectValues(orphan, "INPUT", {{"SOURCE_1", "dflt"}, {"SOURCE_2", "x"}});

    // A byte order mark before the first header is skipped, and CRLF ends lines like LF. A line
    // starting with ';' is a comment. "[Broken" opens no section, so SOURCE_2 stays in Input. Text
    // after "]" is ignored, and the final line needs no line end.
    const std::string ini = dir.writeText("c.ini",
                                          "\xEF\xBB\xBF"  // a UTF-8 mark before the first section
                                          "[Input]\r\n"
                                          ";SOURCE_1=commented.bin\r\n"
                                          "  SOURCE_1  =  kept.bin\r\n"
                                          "[Broken\r\n"
                                          "SOURCE_2=still input\r\n"
                                          "[Result] trailing words\r\n"
                                          "VALUE=out.hex");
    expectValues(ini, "INPUT", {{"SOURCE_1", "kept.bin"}, {"SOURCE_2", "still input"}});
    expectValues(ini, "RESULT", {{"VALUE", "out.hex"}});
}

// Where the emulation once read a description differently from Windows' own reader; on Windows these run
// against the real call.
TEST(PrivateProfile, ReadsSectionsAndOddLinesAsTheWindowsReaderDoes) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        const char* section;
        ValueCase value;
    };
    // "[A]B]" shows that the section name ends at the last ']'. The two ';' cases show that a ';'
    // with blanks before it does not hide the line, but it stays part of the key name.
    const Case cases[] = {
        {"blanks inside the brackets", "[ Input ]\nA=1\n", "INPUT", {"A", "1"}},
        {"the name runs to the last ]", "[A]B]\nK=1\n", "A]B", {"K", "1"}},
        {"not to the first", "[A]B]\nK=1\n", "A", {"K", "dflt"}},
        {"words after the last ] go", "[A] x\nK=1\n", "A", {"K", "1"}},
        {"only the first section of a name", "[INPUT]\nA=1\n[OTHER]\n[INPUT]\nB=2\n", "INPUT", {"B", "dflt"}},
        {"an empty first section too", "[INPUT]\n[INPUT]\nB=3\n", "INPUT", {"B", "dflt"}},
        {"[] is not the unnamed section", "K=0\n[]\nA=1\n", "", {"A", "dflt"}},
        {"a key without = has no value", "[S]\nA\nA=2\n", "S", {"A", "dflt"}},
        {"; is part of a key name", "[S]\n;A=x\n", "S", {";A", "x"}},
        {"so it names no other key", "[S]\n  ;A=x\n", "S", {"A", "dflt"}},
        {"CR alone ends a line", "[S]\rA=1\rB=2\r", "S", {"B", "2"}},
        {"a [ without ] is no section", "[S]\n[x\nB=2\n", "S", {"B", "2"}},
    };
    // Each case is written to its own file, so no case reads another's text.
    int n = 0;
    for (const auto& c : cases) {
        // The trace labels any failure inside expectValues with the case name.
        SCOPED_TRACE(c.name);
        expectValues(dir.writeText("odd" + std::to_string(n++) + ".ini", c.text), c.section, {c.value});
    }
}

TEST(PrivateProfile, MissingFileReadsAsEmpty) {
    std::string value = "old";
    // A missing file overwrites the old value with the empty default and returns 0.
    EXPECT_EQ(GetPrivateProfileStringA("VERSION", "VALUE", "", value, "/nonexistent/release.ini"), 0u);
    EXPECT_EQ(value, "");
}

}  // namespace
}  // namespace Corvel
