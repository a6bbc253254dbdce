/*
 * Updates every attached unit, or only the picked ones, once and in parallel, then prints a
 * summary. It scans once and waits for no arrivals. The board writes to err without a totals line,
 * so out carries only the summary table. The loop polls every 20 ms, collecting finished units,
 * and cancels all of them once when the stop signal is raised.
 */
#include "station/update_all.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/system/terminal.h"

namespace Corvel {

LineOutcome updateAll(const LineSetup& setup, const std::vector<std::string>& picked,
                      const std::atomic<int>& stopSignal, std::FILE* out, std::FILE* err) {
    ImageFacts image;
    RecordFile report;
    // prepareLine() returns allSucceeded to mean ready.
    if (const LineOutcome ready = prepareLine(setup, image, report, err); ready != LineOutcome::allSucceeded)
        return ready;

    UnitWatcher watcher;
    std::vector<PresentUnit> units = watcher.scan();
    if (!picked.empty()) {
        std::vector<PresentUnit> chosen;
        // Every picked key must be present, or nothing starts. Duplicates are dropped and the
        // order of the picks is kept.
        for (const auto& key : picked) {
            const auto found =
                std::find_if(units.begin(), units.end(), [&](const PresentUnit& u) { return u.key == key; });
            if (found == units.end()) {
                std::fprintf(err, "zpq4810: no device \"%s\"\n", key.c_str());
                return LineOutcome::noUnit;
            }
            if (std::none_of(chosen.begin(), chosen.end(), [&](const PresentUnit& u) { return u.key == key; }))
                chosen.push_back(*found);
        }
        units = std::move(chosen);
    }
    if (units.empty()) {
        std::fprintf(err, "zpq4810: no ZPQ-4810 attached\n");
        return LineOutcome::noUnit;
    }

    UnitBoard board(err, escapeTerminal(err), setup.quiet, false);
    UnitBatch batch(image, setup.verify, board, report, err);
    for (const auto& unit : units) batch.start(unit);
    bool stopping = false;
    while (batch.running() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // stopping makes cancelAll() run only once, however long the signal stays raised.
        if (stopSignal != 0 && !stopping) {
            stopping = true;
            batch.cancelAll();
        }
        // Returned records are ignored here; records() holds them all for the summary.
        batch.collect();
    }
    board.summary(batch.records(), out);
    // An interrupted run reports that, whatever the units' results.
    if (stopping) return LineOutcome::interrupted;
    return batch.allSucceeded() ? LineOutcome::allSucceeded : LineOutcome::someFailed;
}

}  // namespace Corvel
