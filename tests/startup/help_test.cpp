#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"
#include "unused_display.h"

namespace Corvel {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// No display, one that cannot be opened, and one that can: the usage never depends on the window. An
// application made on the unreachable display would end the program with status 1, and a window opened on
// the offscreen one would stay until `timeout` ends it.
TEST(UpdaterHelp, PrintsTheUsageWhateverTheDisplayAndRunsNothingElse) {
    Testing::TempDir dir;
    dir.write("src.bin", {0x01, 0x02});
    const std::string description =
        dir.writeText("release.ini", "[VERSION]\nVALUE=1.2.3\n[INPUT]\nSOURCE_1=" + dir.file("src.bin") +
                                         "\nADDRESS_1=0\n[RESULT]\nVALUE=" + dir.file("fw.hex") + "\n");
    const std::vector<std::pair<const char*, Env>> displays = {
        {"none", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}},
        {"unreachable",
         {{"DISPLAY", Testing::unusedDisplay()}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}},
        {"offscreen", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "offscreen"}}},
    };
    const std::vector<std::vector<std::string>> argumentLists = {
        {"--help"},
        {"fw.hex", "--help"},
        {description, "--help"},
    };
    for (const auto& [displayName, env] : displays) {
        for (const auto& arguments : argumentLists) {
            std::filesystem::remove(dir.file("fw.hex"));
            std::vector<std::string> argv = {"/usr/bin/timeout", "10", UPDATER_PATH};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            const Testing::ProgramOutput run = Testing::runProgram(argv, env, dir.file("updater"));
            const std::string what = std::string(displayName) + ": " + arguments.front();
            EXPECT_EQ(run.status, 0) << what << '\n' << run.err;
            EXPECT_EQ(run.err, "") << what;
            EXPECT_FALSE(std::filesystem::exists(dir.file("fw.hex"))) << what;
            EXPECT_EQ(run.out.rfind("Usage: zpq4810-updater DESC.ini...", 0), 0u) << what << '\n' << run.out;
            for (const char* part : {"zpq4810-updater [IMAGE]", "firmware.hex", "--version"})
                EXPECT_NE(run.out.find(part), std::string::npos) << what << ": no \"" << part << '"';
            // The line that sends the reader to the console tool names what it does.
            const std::size_t console = run.out.find("console tool zpq4810 ");
            ASSERT_NE(console, std::string::npos) << what << '\n' << run.out;
            const std::string line = run.out.substr(console, run.out.find('\n', console) - console);
            for (const char* command : {"update", "verify", "erase", "info", "list", "station"})
                EXPECT_NE(line.find(command), std::string::npos)
                    << what << ": no " << command << " in " << line;
        }
    }
}

}  // namespace
}  // namespace Corvel
