/*
 * Runs the updater binary as a child process with every display variable emptied and checks its
 * build mode. Each .ini release description on the command line is built into the image file named
 * in its [RESULT] section, in the order given. Each problem is reported as one line on standard
 * error with exit status 1. Nothing is written to standard output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace Corvel {
namespace {

using Testing::readBytes;
using Testing::TempDir;

struct ProcessRun {
    int status;
    std::string errors;
};

// Runs the updater in `directory` without a display, each of `arguments` handed over as one argument.
ProcessRun runUpdater(const TempDir& directory, const std::vector<std::string>& arguments) {
    // "env -C" runs the updater inside the temporary directory, so relative names in the arguments
    // and descriptions resolve there. Each vector element stays one argument, so spaces are never
    // split.
    std::vector<std::string> argv = {"/usr/bin/env", "-C", directory.path().string(), UPDATER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Testing::ProgramOutput run = Testing::runProgram(
        argv, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, directory.file("updater"));
    // Build mode must never write to standard output. Every run checks this.
    EXPECT_EQ(run.out, "");
    return {run.status, run.err};
}

TEST(BuildMode, BuildsEveryDescriptionInOrderWithoutADisplay) {
    TempDir dir;
    dir.write("src.bin", {0xAA, 0xBB, 0xCC});
    dir.writeText("one.ini",
                  "[VERSION]\nVALUE=2.1.7\n[INPUT]\nSOURCE_1=src.bin\nADDRESS_1=1000\n"
                  "[RESULT]\nVALUE=fw.hex\n");
    // The second description overwrites the first one's image: order matters.
    dir.writeText("two.ini", "[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=src.bin\nADDRESS_1=2000\n[RESULT]\nVALUE=fw.hex\n");
    // The image name beside the description does not stop the build, and the output file comes
    // from [RESULT], not from it.
    ProcessRun run = runUpdater(dir, {"one.ini", "other.hex"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    // A 3-byte source yields a 23-byte image file. The spaces test expects the same size.
    EXPECT_EQ(readBytes(dir.file("fw.hex")).size(), 23u);

    run = runUpdater(dir, {"one.ini", "two.ini"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readBytes(dir.file("fw.hex"))[8], 0);  // version 1.0.0: the second image
}

// A description whose path has spaces is one argument, and so are its neighbours: nothing is cut at a space.
TEST(BuildMode, APathWithSpacesIsOneDescription) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "Firmware releases");
    dir.write("src.bin", {0xAA, 0xBB, 0xCC});
    dir.writeText("Firmware releases/my release.ini",
                  "[VERSION]\nVALUE=1.4.0\n[INPUT]\nSOURCE_1=src.bin\nADDRESS_1=1000\n"
                  "[RESULT]\nVALUE=fw 1.4.hex\n");
    // Both the description path and the image name contain spaces and are passed as single
    // arguments.
    const ProcessRun run = runUpdater(dir, {"Firmware releases/my release.ini", "other fw.hex"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(readBytes(dir.file("fw 1.4.hex")).size(), 23u);
}

TEST(BuildMode, EachProblemIsOneLineAndTheStatusIsOne) {
    TempDir dir;
    dir.writeText("bad.ini", "[VERSION]\nVALUE=1.x\n[INPUT]\nSOURCE_1=gone.bin\n[RESULT]\nVALUE=fw.hex\n");
    // missing.ini cannot be read, yet bad.ini is still processed afterwards. Any problem makes the
    // status 1.
    const ProcessRun run = runUpdater(dir, {"missing.ini", "bad.ini"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.errors,
        "missing.ini: cannot read the release description: No such file or directory\n"
        "bad.ini: [VERSION] VALUE \"1.x\" is not three numbers major.minor.patch; missing ones count as 0\n"
        "bad.ini: SOURCE_1 \"gone.bin\" cannot be read: No such file or directory; left out\n"
        "bad.ini: no source could be read: the image holds only its version record and cannot be sent\n");
    // As the last message says, the image holds only its version record, but it is still written,
    // as 12 bytes.
    EXPECT_EQ(readBytes(dir.file("fw.hex")).size(), 12u);
}

}  // namespace
}  // namespace Corvel
