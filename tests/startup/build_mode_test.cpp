#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "temp_dir.h"

namespace Corvel {
namespace {

using Testing::readBytes;
using Testing::TempDir;

struct ProcessRun {
    int status;
    std::string errors;
};

ProcessRun runUpdater(const std::string& directory, const std::string& arguments) {
    const std::string command =
        "cd '" + directory + "' && env -u DISPLAY -u WAYLAND_DISPLAY " UPDATER_PATH " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(BuildMode, BuildsEveryDescriptionInOrderWithoutADisplay) {
    TempDir dir;
    dir.write("src.bin", {0xAA, 0xBB, 0xCC});
    dir.writeText("one.ini",
                  "[VERSION]\nVALUE=2.1.7\n[INPUT]\nSOURCE_1=src.bin\nADDRESS_1=1000\n"
                  "[RESULT]\nVALUE=fw.hex\n");
    // The second description overwrites the first one's image: order matters.
    dir.writeText("two.ini", "[VERSION]\nVALUE=1.0.0\n[INPUT]\nSOURCE_1=src.bin\nADDRESS_1=2000\n[RESULT]\nVALUE=fw.hex\n");
    ProcessRun run = runUpdater(dir.path(), "one.ini other.hex");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(readBytes(dir.file("fw.hex")).size(), 23u);

    run = runUpdater(dir.path(), "one.ini two.ini");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readBytes(dir.file("fw.hex"))[8], 0);  // version 1.0.0: the second image

}

TEST(BuildMode, EachProblemIsOneLineAndTheStatusIsOne) {
    TempDir dir;
    dir.writeText("bad.ini", "[VERSION]\nVALUE=1.x\n[INPUT]\nSOURCE_1=gone.bin\n[RESULT]\nVALUE=fw.hex\n");
    const ProcessRun run = runUpdater(dir.path(), "missing.ini bad.ini");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.errors,
        "missing.ini: cannot read the release description: No such file or directory\n"
        "bad.ini: [VERSION] VALUE \"1.x\" is not three numbers major.minor.patch; missing ones count as 0\n"
        "bad.ini: SOURCE_1 \"gone.bin\" cannot be read: No such file or directory; left out\n"
        "bad.ini: no source could be read: the image holds only its version record and cannot be sent\n");
    EXPECT_EQ(readBytes(dir.file("fw.hex")).size(), 12u);
}

}  // namespace
}  // namespace Corvel
