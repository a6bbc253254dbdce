/*
 * Table-driven checks of planLaunch and splitCommandLine. planLaunch turns argument tokens into a
 * LaunchPlan with the .ini tokens to build, the image file name for the window, and the version
 * and help flags. splitCommandLine turns a Windows command-line string into such tokens. Each row
 * fixes how tokens are classified and which one wins, so any change to either function must still
 * match every row.
 */
#include "startup/command_line.h"

#include <gtest/gtest.h>

namespace Corvel {
namespace {

using Tokens = std::vector<std::string>;

// Brackets make empty and space-padded tokens visible in failure messages; {"fw.hex", ""} shows as
// "[fw.hex][]".
std::string shown(const Tokens& tokens) {
    std::string text;
    for (const auto& token : tokens) text += '[' + token + ']';
    return text;
}

// Linux: each argument is one token as it stands.
TEST(CommandLine, TakesEachArgumentWholeAndChoosesTheMode) {
    const std::string longName(200, 'x');
    struct Case {
        Tokens arguments;
        Tokens builds;
        std::string fileName;
    };
    // From the rows: a token containing ".ini" (case-sensitive, so "RELEASE.INI" is not one) is a
    // build token, kept in order. The last other token becomes fileName, even when it is empty.
    // With no other token, fileName is firmware.hex. For example, {"release.ini", "fw.hex"} builds
    // release.ini and names fw.hex.
    const Case cases[] = {
        {{}, {}, "firmware.hex"},
        {{"new.hex"}, {}, "new.hex"},
        {{"a.hex", "b.hex"}, {}, "b.hex"},
        {{"release.ini"}, {"release.ini"}, "firmware.hex"},
        {{"one.ini", "two.ini"}, {"one.ini", "two.ini"}, "firmware.hex"},
        {{"fw.hex", "release.ini"}, {"release.ini"}, "fw.hex"},
        {{"release.ini", "fw.hex"}, {"release.ini"}, "fw.hex"},
        {{"RELEASE.INI"}, {}, "RELEASE.INI"},
        {{"release.ini.bak", "x.init"}, {"release.ini.bak", "x.init"}, "firmware.hex"},
        {{"/home/u/Firmware releases/fw 1.4.hex"}, {}, "/home/u/Firmware releases/fw 1.4.hex"},
        {{"my release.ini", "b c.ini"}, {"my release.ini", "b c.ini"}, "firmware.hex"},
        {{"  lead and trail  "}, {}, "  lead and trail  "},
        {{"a.hex\tb.hex"}, {}, "a.hex\tb.hex"},
        {{"\"my fw.hex\""}, {}, "\"my fw.hex\""},
        {{"fw.hex", ""}, {}, ""},  // an empty argument is an empty token: the window uses firmware.hex
        {{"", "fw.hex"}, {}, "fw.hex"},
        {{longName + ".hex", longName + ".ini"}, {longName + ".ini"}, longName + ".hex"},
    };
    for (const auto& c : cases) {
        const LaunchPlan plan = planLaunch(c.arguments);
        EXPECT_EQ(plan.buildTokens, c.builds) << shown(c.arguments);
        EXPECT_EQ(plan.fileName, c.fileName) << shown(c.arguments);
        // Build mode holds exactly when at least one build token was found.
        EXPECT_EQ(plan.buildMode(), !c.builds.empty()) << shown(c.arguments);
    }
}

// Windows: the command-line text is split at single spaces, and the same rules apply to what results.
TEST(CommandLine, SplitsTheWindowsTextAtSingleSpaces) {
    const std::string longName(200, 'x');
    struct Case {
        std::string line;
        Tokens tokens;
        std::string fileName;
    };
    // The text is split at every single space. One trailing space adds no token, but two add an
    // empty one, and a leading space adds an empty first token. Tabs and quotes do not separate
    // tokens, so "a.hex  b.hex" gives a.hex, "" and b.hex.
    const Case cases[] = {
        {"", {}, "firmware.hex"},
        {"new.hex", {"new.hex"}, "new.hex"},
        {"a.hex b.hex", {"a.hex", "b.hex"}, "b.hex"},
        {"one.ini two.ini", {"one.ini", "two.ini"}, "firmware.hex"},
        {"fw.hex  ", {"fw.hex", ""}, ""},                   // two trailing spaces leave an empty last token
        {"fw.hex ", {"fw.hex"}, "fw.hex"},                  // one trailing space ends the line
        {"a.hex  b.hex", {"a.hex", "", "b.hex"}, "b.hex"},  // the empty token between is overwritten
        {" a.hex", {"", "a.hex"}, "a.hex"},
        {"a.hex\tb.hex", {"a.hex\tb.hex"}, "a.hex\tb.hex"},
        {"\"my fw.hex\"", {"\"my", "fw.hex\""}, "fw.hex\""},
        {"my release.ini", {"my", "release.ini"}, "my"},
        {longName + ".hex " + longName + ".ini", {longName + ".hex", longName + ".ini"}, longName + ".hex"},
    };
    for (const auto& c : cases) {
        const Tokens tokens = splitCommandLine(c.line);
        EXPECT_EQ(tokens, c.tokens) << '[' << c.line << ']';
        // The split tokens go through planLaunch, so the file-name rules above apply to what the
        // split produced.
        EXPECT_EQ(planLaunch(tokens).fileName, c.fileName) << '[' << c.line << ']';
    }
}

TEST(CommandLine, OnlyAWholeVersionOrHelpTokenAsksForIt) {
    struct Case {
        Tokens arguments;
        bool showVersion;
        bool showHelp;
    };
    // Only a token exactly equal to "--version" or "--help" sets its flag, wherever it appears,
    // and both flags may be set together. Prefixed, suffixed, padded, quoted, shortened and empty
    // tokens set neither.
    const Case cases[] = {
        {{"--version"}, true, false},
        {{"--help"}, false, true},
        {{"release.ini", "--version"}, true, false},
        {{"--help", "fw.hex"}, false, true},
        {{"--version", "--help"}, true, true},
        {{"--versions"}, false, false},
        {{"-version"}, false, false},
        {{"-help"}, false, false},
        {{"-h"}, false, false},
        {{"--version.ini"}, false, false},
        {{"--help.hex"}, false, false},
        {{"--version "}, false, false},
        {{"--help --version"}, false, false},
        {{"\"--version\""}, false, false},
        {{""}, false, false},
    };
    for (const auto& c : cases) {
        const LaunchPlan plan = planLaunch(c.arguments);
        EXPECT_EQ(plan.showVersion, c.showVersion) << shown(c.arguments);
        EXPECT_EQ(plan.showHelp, c.showHelp) << shown(c.arguments);
    }
}

}  // namespace
}  // namespace Corvel
