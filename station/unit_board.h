#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "station/unit_record.h"

namespace Corvel {

// What the console shows of many units at once. On a terminal: one line per running unit (key, step, percent,
// KB/s, status), redrawn in place, and for a station a line of totals; a unit that ends leaves that live area
// with its last line printed once above it, so an all-day station never redraws more than a screen. Elsewhere:
// a plain line per report, prefixed with the unit's key. Units report from their own threads.
class UnitBoard {
public:
    UnitBoard(std::FILE* out, bool terminal, bool quiet, bool totals);

    // A new unit's line; returns its slot.
    int add(const std::string& key);
    void status(int slot, const std::string& text);
    void progress(int slot, int value, int maximum);
    void message(int slot, const std::string& caption, const std::string& text);
    void ended(int slot, bool succeeded);
    // Draws what has not been drawn yet (a terminal is redrawn at most every 100 ms otherwise).
    void flush();
    // key, result, failed step and time of each record, on `to` (a result: standard output).
    void summary(const std::vector<UnitRecord>& records, std::FILE* to);

private:
    enum class State { running, succeeded, failed };
    struct Unit {
        std::string key;
        std::string step;
        std::string status;
        int value = 0;
        int maximum = 0;
        State state = State::running;
        bool printedForGood = false;  // ended, and its last line is above the live area
        std::chrono::steady_clock::time_point copyStarted{};
    };

    void plain(const Unit& unit, const std::string& text);
    void redraw(bool now);
    std::string lineOf(const Unit& unit) const;

    std::FILE* out_;
    bool terminal_;
    bool quiet_;
    bool totals_;
    std::mutex mutex_;
    std::vector<Unit> units_;
    int drawnLines_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace Corvel
