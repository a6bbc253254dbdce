/*
 * Runs the updater with --version, alone or beside a description or an image name, without a
 * display. It expects exactly one line on standard output with the program name and
 * projectVersion, nothing on standard error, status 0, and no fw.hex built from the description.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"
#include "zpq_version.h"

namespace Corvel {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Without a display the window would end with status 1, and a description beside --version would be
// built: the version alone shows that neither ran.
TEST(UpdaterVersion, PrintsTheVersionAndRunsNothingElse) {
    Testing::TempDir dir;
    dir.write("src.bin", {0x01, 0x02});
    const std::string description =
        dir.writeText("release.ini", "[VERSION]\nVALUE=1.2.3\n[INPUT]\nSOURCE_1=" + dir.file("src.bin") +
                                         "\nADDRESS_1=0\n[RESULT]\nVALUE=" + dir.file("fw.hex") + "\n");
    const std::vector<std::vector<std::string>> commandLines = {
        {UPDATER_PATH, "--version"},
        {UPDATER_PATH, "--version", description},
        {UPDATER_PATH, description, "--version"},
        {UPDATER_PATH, "fw.hex", "--version"},
    };
    for (const auto& argv : commandLines) {
        // Removed before each run, so a file left by an earlier run cannot hide or fake a build.
        std::filesystem::remove(dir.file("fw.hex"));
        const Testing::ProgramOutput run =
            Testing::runProgram(argv, Env{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
                                dir.file("updater"));
        // A label made of the first one or two arguments after the program, used only in failure
        // messages.
        const std::string line = argv[1] + (argv.size() > 2 ? " " + argv[2] : "");
        EXPECT_EQ(run.status, 0) << line << '\n' << run.err;
        EXPECT_EQ(run.out, std::string("zpq4810-updater ") + projectVersion + "\n") << line;
        EXPECT_EQ(run.err, "") << line;
        EXPECT_FALSE(std::filesystem::exists(dir.file("fw.hex"))) << line;
    }
}

}  // namespace
}  // namespace Corvel
