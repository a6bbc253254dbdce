#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "update/views.h"

namespace Corvel {

// What the controller reports, on standard error: each status text on a line of its own; on a terminal
// the progress bar is one line redrawn in place (percent, bytes, rate), otherwise a plain line every 10 %.
// A status text that repeats the one before it is not printed again.
// Error boxes print as "Caption: text" and return at once; the completion box and the per-block "Firmware
// updated" are left out, since the caller's result line states the outcome.
class ConsoleView final : public StatusText, public ProgressBar, public MainWindow {
public:
    ConsoleView(std::FILE* out, bool quiet);

    void setText(const std::string& text) override;
    void setMaximum(int maximum) override;
    void setValue(int value) override;
    void setTitle(const std::string& title) override;
    void repaint() override;
    void showMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void exitApplication() override;

private:
    void endProgressLine();

    std::FILE* out_;
    const bool quiet_;
    const bool terminal_;
    std::mutex mutex_;
    int maximum_ = 0;
    int lastPlainStep_ = -1;
    std::string lastText_;
    bool progressShown_ = false;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace Corvel
