/*
 * Runs the updater as a child process with no usable display and checks three things: it exits
 * with status 1, it prints nothing on stdout, and its stderr hint gives a console command with the
 * firmware file name quoted for a shell. Each case is run twice, once with DISPLAY unset and once
 * naming a display that nothing serves. WAYLAND_DISPLAY and QT_QPA_PLATFORM are given empty
 * values, which ChildProcess turns into removal, so DISPLAY alone decides.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"
#include "unused_display.h"

namespace Corvel {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// One parameter of the suite: its name labels the instantiated test, and its display becomes the
// child's DISPLAY.
struct DisplayCase {
    const char* name;
    // An empty value makes ChildProcess drop DISPLAY from the inherited environment instead of
    // setting it.
    std::string display;  // empty: not set
};

// Found by gtest through argument-dependent lookup, so a failure names the case rather than
// dumping the struct's bytes.
void PrintTo(const DisplayCase& displayCase, std::ostream* out) {
    *out << displayCase.name;
}

class WindowModeWithoutADisplay : public testing::TestWithParam<DisplayCase> {};

// The hint's command can be pasted into a shell as it stands: a name with spaces or quotes is quoted.
TEST_P(WindowModeWithoutADisplay, PrintsTheHintAndEndsWithStatusOne) {
    Testing::TempDir dir;
    // Each pair is the argument given and its expected shell form. A plain name stays bare, a
    // space puts the whole name in single quotes, and an inner quote is closed, escaped and
    // reopened, as in it's.hex becoming 'it'\''s.hex'.
    const std::pair<std::string, std::string> names[] = {
        {"fw.hex", "fw.hex"},
        {"Firmware releases/fw 1.4.hex", "'Firmware releases/fw 1.4.hex'"},
        {"it's.hex", "'it'\\''s.hex'"},
    };
    for (const auto& [fileName, inTheHint] : names) {
        // Every iteration reuses the stem "updater", and ChildProcess truncates those files, so
        // each check sees only that run's output.
        const Testing::ProgramOutput run = Testing::runProgram(
            {UPDATER_PATH, fileName},
            Env{{"DISPLAY", GetParam().display}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
            dir.file("updater"));
        EXPECT_EQ(run.status, 1) << run.err;
        // Only the text up to "(" is fixed, because the reason inside the parentheses differs
        // between the two display cases.
        EXPECT_NE(run.err.find("zpq4810-updater: no display to open the window on ("), std::string::npos)
            << run.err;
        // The leading and trailing newlines pin the command to a whole line, so the quoted name
        // must end it exactly.
        EXPECT_NE(run.err.find("\nBuild a release with: zpq4810-updater release.ini; update from a console "
                               "with: zpq4810 update " +
                               inTheHint + "\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, WindowModeWithoutADisplay,
                         testing::Values(DisplayCase{"NoneNamed", ""},
                                         DisplayCase{"NamedButUnreachable", Testing::unusedDisplay()}),
                         [](const testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

}  // namespace
}  // namespace Corvel
