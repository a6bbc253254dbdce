/*
 * Renders the controller's view calls on one stdio stream, with a mutex serialising status text,
 * progress and error boxes. On a terminal, progress redraws a single line with a carriage return;
 * any other output first ends that line. When the stream is not a terminal, progress prints a
 * plain line at most once per 10 percent band of each maximum. Quiet mode drops status and
 * progress, leaving only error boxes. Title, repaint and exit do nothing here.
 */
#include "tools/console_view.h"

#include "platform/system/terminal.h"
#include "update/format_text.h"
#include "update/texts.h"

namespace Corvel {

ConsoleView::ConsoleView(std::FILE* out, bool quiet)
    : out_(out),
      quiet_(quiet),
      terminal_(escapeTerminal(out)),
      started_(std::chrono::steady_clock::now()) {}

void ConsoleView::endProgressLine() {
    if (progressShown_ && terminal_) std::fputc('\n', out_);
    progressShown_ = false;
}

void ConsoleView::setText(const std::string& text) {
    std::lock_guard lock(mutex_);
    // The window's "Firmware updated" after each block would read as the outcome in a log; the result line
    // is the outcome.
    if (quiet_ || text == lastText_ || text == Texts::updated) return;
    lastText_ = text;
    endProgressLine();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

// Each new maximum restarts the plain-progress band and the timer the rate is measured from.
void ConsoleView::setMaximum(int maximum) {
    std::lock_guard lock(mutex_);
    maximum_ = maximum;
    lastPlainStep_ = -1;
    started_ = std::chrono::steady_clock::now();
}

void ConsoleView::setValue(int value) {
    std::lock_guard lock(mutex_);
    if (quiet_ || maximum_ <= 0 || value <= 0) return;
    // The product goes through `long long` so that `value * 100` cannot overflow `int`. For
    // example, 1500 of 2100 gives 71 percent.
    const int percent = static_cast<int>(static_cast<long long>(value) * 100 / maximum_);
    if (terminal_) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        const double rate = seconds > 0 ? value / seconds / 1024.0 : 0.0;
        // The bar takes `percent * 40 / 100` characters of the 40-character string (71 percent
        // gives 28), padded to 40. The escape sequence clears the rest of the line.
        std::fputs(formatText("\r[%-40.*s] %3d %%  %d / %d  %.1f K/s\033[K", percent * 40 / 100,
                              "########################################", percent, value, maximum_, rate)
                       .c_str(),
                   out_);
        progressShown_ = true;
    } else if (percent / 10 != lastPlainStep_) {
        lastPlainStep_ = percent / 10;
        std::fprintf(out_, "progress %d %% (%d / %d)\n", percent, value, maximum_);
    }
    std::fflush(out_);
}

void ConsoleView::setTitle(const std::string&) {}

void ConsoleView::repaint() {}

void ConsoleView::showMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    std::lock_guard lock(mutex_);
    // The only other box is the window's completion, which asks for a click; the result line replaces it.
    if (icon != MessageIcon::error) return;
    endProgressLine();
    std::fprintf(out_, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(out_);
}

void ConsoleView::exitApplication() {}

}  // namespace Corvel
