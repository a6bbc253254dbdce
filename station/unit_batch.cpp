/*
 * Keeps the unit updates that are running and turns each finished one into a record. start()
 * creates one UnitUpdate per present unit, and that update runs on its own thread. The caller
 * polls collect(), which joins the finished updates, appends each record to the record file when
 * one is open, and keeps every record for the summary. allSucceeded() judges the whole run from
 * the kept records and from whether any append failed. prepareLine() must succeed before any unit
 * starts.
 */
#include "station/unit_batch.h"

#include <algorithm>

namespace Corvel {

UnitBatch::UnitBatch(const ImageFacts& image, bool verify, UnitBoard& board, RecordFile& report, std::FILE* err)
    : image_(image), verify_(verify), board_(board), report_(report), err_(err) {}

void UnitBatch::start(const PresentUnit& unit) {
    units_.push_back(std::make_unique<UnitUpdate>(unit.key, unit.serial, image_, verify_, board_));
}

std::vector<UnitRecord> UnitBatch::collect() {
    std::vector<UnitRecord> ended;
    // erase returns the next element, so the iterator only moves on by hand past units still
    // running.
    for (auto it = units_.begin(); it != units_.end();) {
        if (!(*it)->finished()) {
            ++it;
            continue;
        }
        // finished() turns true only as the update thread's last step, so this join returns at
        // once.
        UnitRecord record = (*it)->join();
        it = units_.erase(it);
        std::string error;
        // With no record file open, nothing is appended and the record lives only in records_.
        if (report_.isOpen() && !report_.append(record, error)) {
            recordLost_ = true;
            // Draws the board's pending lines before the error message is written.
            board_.flush();
            std::fprintf(err_, "zpq4810: the record of %s was not kept: %s\n", record.key.c_str(), error.c_str());
        }
        records_.push_back(record);
        ended.push_back(std::move(record));
    }
    return ended;
}

void UnitBatch::cancelAll() {
    for (auto& unit : units_) unit->cancel();
}

bool UnitBatch::allSucceeded() const {
    // A unit whose record was lost cannot be vouched for.
    return !recordLost_ && std::all_of(records_.begin(), records_.end(), [](const UnitRecord& r) { return r.succeeded; });
}

LineOutcome prepareLine(const LineSetup& setup, ImageFacts& image, RecordFile& report, std::FILE* err) {
    std::string reason;
    if (!readImageFacts(setup.image, image, reason)) {
        std::fprintf(err, "zpq4810: %s: %s\n", setup.image.c_str(), reason.c_str());
        return LineOutcome::imageRefused;
    }
    // An empty path means no record file, so only a named file can refuse the line.
    if (!setup.report.empty() && !report.open(setup.report, reason)) {
        std::fprintf(err, "zpq4810: cannot keep unit records: %s\n", reason.c_str());
        return LineOutcome::reportRefused;
    }
    return LineOutcome::allSucceeded;
}

}  // namespace Corvel
