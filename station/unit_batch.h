#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "station/image_facts.h"
#include "station/record_file.h"
#include "station/unit_board.h"
#include "station/unit_update.h"
#include "station/unit_watcher.h"

namespace Corvel {

// How a run over many units ended, for the console's exit status.
enum class LineOutcome {
    allSucceeded,
    someFailed,
    imageRefused,   // the image could not be read: nothing was sent
    reportRefused,  // the record file could not be opened: nothing was sent
    noUnit,         // no unit was attached
    interrupted,    // stopped by the user
};

// What every run over many units needs: the image read once, the board, the record file.
struct LineSetup {
    std::string image;
    bool verify = false;
    std::string report;  // the record file; empty for none
    bool quiet = false;
};

// The units updating now, each on its own controller; records each one as it ends.
class UnitBatch {
public:
    UnitBatch(const ImageFacts& image, bool verify, UnitBoard& board, RecordFile& report, std::FILE* err);

    void start(const PresentUnit& unit);
    // The records of the units that have ended since the last call, each already in the record file.
    std::vector<UnitRecord> collect();
    std::size_t running() const { return units_.size(); }
    void cancelAll();
    const std::vector<UnitRecord>& records() const { return records_; }
    // Every unit succeeded and its record, when one is kept, reached the file.
    bool allSucceeded() const;

private:
    const ImageFacts& image_;
    bool verify_;
    UnitBoard& board_;
    RecordFile& report_;
    std::FILE* err_;
    std::vector<std::unique_ptr<UnitUpdate>> units_;
    std::vector<UnitRecord> records_;
    bool recordLost_ = false;
};

// Reads the image and opens the record file, reporting a problem on `err`; allSucceeded when both are ready.
LineOutcome prepareLine(const LineSetup& setup, ImageFacts& image, RecordFile& report, std::FILE* err);

}  // namespace Corvel
