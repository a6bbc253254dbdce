/*
 * Checks ConsoleView's two output forms for one scripted run. On a pseudo-terminal it redraws a
 * progress bar in place with carriage returns. On a plain file it writes one line per text and per
 * progress value, and quiet mode keeps only the error box. Both tests feed the same calls through
 * report and compare what the reading end receives.
 */
#include "tools/console_view.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace Corvel {
namespace {

// Reads until read returns zero or fails, so it returns once the writing end is closed and nothing
// is left to read.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// What a ConsoleView writes for one short erase-like run.
void report(ConsoleView& view) {
    view.setText("Erasing firmware (1.0 seconds) ...");
    view.setText("Erasing firmware (1.0 seconds) ...");  // repeated: printed once
    view.setMaximum(1000);
    for (int value : {50, 120, 400, 999}) view.setValue(value);
    view.setText("Firmware erased");
    view.showMessage("Firmware update failed !", "Error", MessageIcon::error);
    view.showMessage("Firmware updated !", "ZPQ-4810 updated", MessageIcon::information);
}

TEST(ConsoleView, OnATerminalTheBarIsRedrawnInPlace) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The view writes through a stdio stream on the slave side. The inner scope ends the view
    // before fclose, so all output is written before the master end is drained.
    std::FILE* out = ::fdopen(slave, "w");
    {
        ConsoleView view(out, false);
        report(view);
    }
    std::fclose(out);
    const std::string text = drain(master);
    ::close(master);
    // The terminal turns each newline into "\r\n". The bar then starts with "\r", so each later
    // value overwrites it on the same line.
    EXPECT_NE(text.find("Erasing firmware (1.0 seconds) ...\r\n\r["), std::string::npos) << text;
    // 400 of 1000 is 40 %, which fills 16 of the 40 bar cells.
    EXPECT_NE(text.find("\r[################                        ]  40 %  400 / 1000"), std::string::npos)
        << text;
    EXPECT_NE(text.find("K/s"), std::string::npos);
    EXPECT_NE(text.find(" 99 %  999 / 1000"), std::string::npos);
    EXPECT_NE(text.find("\r\nFirmware erased\r\nError: Firmware update failed !\r\n"), std::string::npos) << text;
    // The information box's text never reaches the output, here or in the plain and quiet forms
    // below.
    EXPECT_EQ(text.find("updated"), std::string::npos) << text;
    EXPECT_EQ(text.find("Erasing"), text.rfind("Erasing"));
}

TEST(ConsoleView, ElsewherePlainLinesAndQuietKeepsOnlyFailures) {
    for (bool quiet : {false, true}) {
        // A tmpfile is not a terminal, so the view uses its plain form. rewind then lets drain
        // read from the start through the same descriptor.
        std::FILE* out = std::tmpfile();
        {
            ConsoleView view(out, quiet);
            report(view);
        }
        std::rewind(out);
        const std::string text = drain(::fileno(out));
        std::fclose(out);
        // The plain percent is rounded down: 999 of 1000 shows 99 %, and 50 of 1000 shows 5 %.
        const std::string expected =
            quiet
                ? "Error: Firmware update failed !\n"
                : "Erasing firmware (1.0 seconds) ...\nprogress 5 % (50 / 1000)\nprogress 12 % (120 / 1000)\n"
                  "progress 40 % (400 / 1000)\nprogress 99 % (999 / 1000)\nFirmware erased\n"
                  "Error: Firmware update failed !\n";
        EXPECT_EQ(text, expected);
    }
}

}  // namespace
}  // namespace Corvel
