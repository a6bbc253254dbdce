/*
 * Shows the progress of many units, which report from their own threads; one mutex serializes
 * every public call. add() hands out a slot, the index that status(), progress(), message() and
 * ended() then use. On a terminal, redraw() rewrites a live area with ANSI escapes, at most every
 * 100 ms unless forced. Elsewhere, each status or error message becomes a plain line. stepOf()
 * maps status texts onto the step column.
 */
#include "station/unit_board.h"

#include <algorithm>

#include "update/format_text.h"
#include "update/texts.h"

namespace Corvel {
namespace {

bool startsWith(const std::string& text, const char* prefix) {
    // rfind from position 0 can only match at the start, so this is true just when text begins
    // with prefix.
    return text.rfind(prefix, 0) == 0;
}

// The step a status text belongs to; empty when it does not tell (the link tests that open each step).
std::string stepOf(const std::string& text) {
    if (text == Texts::connected || text == Texts::disconnected) return "connect";
    if (text == Texts::calculatingEraseTime || startsWith(text, "Erasing firmware") || text == Texts::erased ||
        text == Texts::eraseFailed)
        return "erase";
    if (startsWith(text, "Copying") || text == Texts::updated || text == Texts::updateFailed) return "program";
    if (startsWith(text, "Verif")) return "verify";
    return {};
}

std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

UnitBoard::UnitBoard(std::FILE* out, bool terminal, bool quiet, bool totals)
    : out_(out), terminal_(terminal), quiet_(quiet), totals_(totals) {}

int UnitBoard::add(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Every unit starts in the connect step and running.
    units_.push_back({key, "connect", {}, 0, 0, State::running, false, {}});
    redraw(true);
    // Units are only appended, never removed, so a slot stays a valid index.
    return static_cast<int>(units_.size()) - 1;
}

void UnitBoard::status(int slot, const std::string& text) {
    std::lock_guard lock(mutex_);
    Unit& unit = units_[static_cast<std::size_t>(slot)];
    // A repeated text is dropped, so it prints no duplicate plain line and triggers no redraw.
    if (text == unit.status) return;
    unit.status = text;
    if (const std::string step = stepOf(text); !step.empty()) {
        // The clock starts only on entering the program step, so the rate counts from the start of
        // copying.
        if (step == "program" && unit.step != "program") unit.copyStarted = std::chrono::steady_clock::now();
        unit.step = step;
    }
    if (terminal_) {
        redraw(false);
    } else if (text != Texts::updated) {  // per block, it would read as the outcome in a log
        plain(unit, text);
    }
}

void UnitBoard::progress(int slot, int value, int maximum) {
    std::lock_guard lock(mutex_);
    Unit& unit = units_[static_cast<std::size_t>(slot)];
    // setValue passes -1 to keep the known maximum, while setMaximum resets the value to 0.
    if (maximum >= 0) unit.maximum = maximum;
    unit.value = value;
    if (terminal_) redraw(false);
}

void UnitBoard::message(int slot, const std::string& caption, const std::string& text) {
    std::lock_guard lock(mutex_);
    const Unit& unit = units_[static_cast<std::size_t>(slot)];
    // On a terminal, messages are not shown; the unit's line and its summary carry the outcome.
    if (!terminal_) plain(unit, caption + ": " + oneLine(text));
}

void UnitBoard::ended(int slot, bool succeeded) {
    std::lock_guard lock(mutex_);
    units_[static_cast<std::size_t>(slot)].state = succeeded ? State::succeeded : State::failed;
    redraw(true);
}

void UnitBoard::flush() {
    std::lock_guard lock(mutex_);
    redraw(true);
}

void UnitBoard::plain(const Unit& unit, const std::string& text) {
    if (quiet_) return;
    std::fprintf(out_, "%s: %s\n", unit.key.c_str(), text.c_str());
    std::fflush(out_);
}

std::string UnitBoard::lineOf(const Unit& unit) const {
    // A value of 300 of 1200 gives 25. The product is taken in long long so value*100 cannot
    // overflow int, and a maximum of 0 gives 0.
    const int percent =
        unit.maximum > 0 ? static_cast<int>(static_cast<long long>(unit.value) * 100 / unit.maximum) : 0;
    std::string rate;
    if (unit.step == "program" && unit.value > 0) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - unit.copyStarted).count();
        // A value of 204800 reached after 2 s shows 100.0 KB/s.
        if (seconds > 0) rate = formatText("%7.1f KB/s", unit.value / seconds / 1024.0);
    }
    const char* state = unit.state == State::succeeded ? "done   " : unit.state == State::failed ? "FAILED " : "";
    return formatText("%-28s %-8s %3d %%  %-12s %s%s", unit.key.c_str(), unit.step.c_str(), percent, rate.c_str(),
                      state, unit.status.c_str());
}

void UnitBoard::redraw(bool now) {
    if (!terminal_ || quiet_) return;
    const auto time = std::chrono::steady_clock::now();
    // Unforced redraws within 100 ms of the last are dropped; flush(), add() and ended() force
    // one.
    if (!now && time - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = time;
    std::string screen;
    // ESC[nA moves the cursor up over the previous live area, so this draw overwrites it.
    if (drawnLines_ > 0) screen += formatText("\033[%dA", drawnLines_);
    for (Unit& unit : units_) {
        // An ended unit is printed once, above the new live area, and is never counted among the
        // live lines again.
        if (unit.state == State::running || unit.printedForGood) continue;
        // \r returns to column 0 and ESC[K clears whatever an older, longer line left to the
        // right.
        screen += "\r" + lineOf(unit) + "\033[K\n";
        unit.printedForGood = true;
    }
    int lines = 0;
    for (const Unit& unit : units_) {
        if (unit.state != State::running) continue;
        screen += "\r" + lineOf(unit) + "\033[K\n";
        ++lines;
    }
    if (totals_) {
        const auto count = [&](State state) {
            return static_cast<int>(
                std::count_if(units_.begin(), units_.end(), [&](const Unit& u) { return u.state == state; }));
        };
        screen += formatText("\rin progress %d   done %d   failed %d   units %d\033[K\n", count(State::running),
                             count(State::succeeded), count(State::failed), static_cast<int>(units_.size()));
        ++lines;
    }
    screen += "\033[J";  // the lines the live area has given up
    // Only the live lines are counted, so the next redraw climbs back over them and leaves
    // finished lines in place.
    drawnLines_ = lines;
    std::fputs(screen.c_str(), out_);
    std::fflush(out_);
}

void UnitBoard::summary(const std::vector<UnitRecord>& records, std::FILE* to) {
    std::lock_guard lock(mutex_);
    redraw(true);
    // The minimum of 4 is the width of the UNIT heading.
    std::size_t width = 4;
    for (const auto& r : records) width = std::max(width, r.key.size());
    // Flushes the board's output before the table, which may go to the same terminal.
    std::fflush(out_);
    std::fprintf(to, "%-*s  %-9s  %-11s  %s\n", static_cast<int>(width), "UNIT", "RESULT", "FAILED STEP", "TIME");
    for (const auto& r : records) {
        const double seconds = std::chrono::duration<double>(r.duration).count();
        std::fputs(formatText("%-*s  %-9s  %-11s  %.1f s\n", static_cast<int>(width), r.key.c_str(),
                              r.succeeded ? "succeeded" : "failed", r.failedStep.empty() ? "-" : r.failedStep.c_str(),
                              seconds)
                       .c_str(),
                   to);
    }
    std::fflush(to);
}

}  // namespace Corvel
