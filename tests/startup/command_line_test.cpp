#include "startup/command_line.h"

#include <gtest/gtest.h>

namespace Corvel {
namespace {

TEST(CommandLine, SplitsTokensAndChoosesTheMode) {
    using Tokens = std::vector<std::string>;
    const std::string longName(200, 'x');
    struct Case {
        std::string line;
        Tokens builds;
        std::string fileName;
    };
    const Case cases[] = {
        {"", {}, "firmware.hex"},
        {"new.hex", {}, "new.hex"},
        {"a.hex b.hex", {}, "b.hex"},
        {"release.ini", {"release.ini"}, "firmware.hex"},
        {"one.ini two.ini", {"one.ini", "two.ini"}, "firmware.hex"},
        {"fw.hex release.ini", {"release.ini"}, "fw.hex"},
        {"release.ini fw.hex", {"release.ini"}, "fw.hex"},
        {"RELEASE.INI", {}, "RELEASE.INI"},
        {"release.ini.bak x.init", {"release.ini.bak", "x.init"}, "firmware.hex"},
        {"fw.hex  ", {}, ""},           // two trailing spaces leave an empty last token
        {"fw.hex ", {}, "fw.hex"},      // one trailing space ends the line
        {"a.hex  b.hex", {}, "b.hex"},  // the empty token between is overwritten
        {"a.hex\tb.hex", {}, "a.hex\tb.hex"},
        {"\"my fw.hex\"", {}, "fw.hex\""},
        {longName + ".hex " + longName + ".ini", {longName + ".ini"}, longName + ".hex"},
    };
    for (const auto& c : cases) {
        const LaunchPlan plan = planLaunch(c.line);
        EXPECT_EQ(plan.buildTokens, c.builds) << '[' << c.line << ']';
        EXPECT_EQ(plan.fileName, c.fileName) << '[' << c.line << ']';
        EXPECT_EQ(plan.buildMode(), !c.builds.empty());
    }
}

TEST(CommandLine, OnlyAWholeVersionTokenAsksForTheVersion) {
    struct Case {
        std::string line;
        bool showVersion;
    };
    const Case cases[] = {
        {"--version", true},
        {"release.ini --version", true},
        {"--version fw.hex", true},
        {"--versions", false},
        {"-version", false},
        {"--version.ini", false},
        {"fw--version.hex", false},
        {"\"--version\"", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(planLaunch(c.line).showVersion, c.showVersion) << '[' << c.line << ']';
}

TEST(CommandLine, JoinsArgumentsWithSingleSpaces) {
    const char* argv[] = {"zpq4810-updater", "a.hex", "", "b c.ini"};
    EXPECT_EQ(joinArguments(4, argv), "a.hex  b c.ini");
    EXPECT_EQ(joinArguments(1, argv), "");
}

}  // namespace
}  // namespace Corvel
