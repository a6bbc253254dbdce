#include "station/station.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/system/terminal.h"

namespace Corvel {
namespace {

using Steady = std::chrono::steady_clock;

constexpr int wakeMs = 50;  // how soon an interruption or a unit's end is seen

// What the station knows of one place.
struct Place {
    bool updating = false;
    std::string serial;
};

// The last unit of a place that was emptied.
struct Left {
    Steady::time_point succeededAt{};
    bool succeeded = false;
    std::string serial;
};

}  // namespace

LineOutcome runStation(const StationSetup& setup, const std::atomic<int>& stopSignal, std::FILE* out,
                       std::FILE* err) {
    ImageFacts image;
    RecordFile report;
    if (const LineOutcome ready = prepareLine(setup.line, image, report, err); ready != LineOutcome::allSucceeded)
        return ready;

    UnitWatcher watcher(setup.hotplug);
    UnitBoard board(err, escapeTerminal(err), setup.line.quiet, true);
    UnitBatch batch(image, setup.line.verify, board, report, err);
    const auto settle = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(setup.settleSeconds));
    std::map<std::string, Place> occupied;
    std::map<std::string, Left> left;
    std::map<std::string, Steady::time_point> succeededAt;
    int started = 0;
    int ended = 0;
    bool stopping = false;
    Steady::time_point lastScan{};
    bool changed = true;

    for (;;) {
        if (stopSignal != 0 && !stopping) {
            stopping = true;
            batch.cancelAll();
        }
        for (const UnitRecord& record : batch.collect()) {
            ++ended;
            if (record.deviceGone) {
                // The unit vanished during its update: the place is free at once, and whatever answers
                // there next is a new unit.
                occupied.erase(record.key);
                left.erase(record.key);
                succeededAt.erase(record.key);
                changed = true;
                continue;
            }
            occupied[record.key].updating = false;
            if (record.succeeded) succeededAt[record.key] = Steady::now();
        }
        if (stopping && batch.running() == 0) break;
        if (setup.count > 0 && ended >= setup.count) break;

        const Steady::time_point now = Steady::now();
        if (!stopping && (changed || now - lastScan >= setup.rescanEvery)) {
            lastScan = now;
            const std::vector<PresentUnit> present = watcher.scan();
            const auto isPresent = [&](const std::string& key) {
                return std::any_of(present.begin(), present.end(), [&](const PresentUnit& u) { return u.key == key; });
            };
            for (auto it = occupied.begin(); it != occupied.end();) {
                if (it->second.updating || isPresent(it->first)) {
                    ++it;
                    continue;
                }
                const auto success = succeededAt.find(it->first);
                left[it->first] = {success != succeededAt.end() ? success->second : Steady::time_point{},
                                   success != succeededAt.end(), it->second.serial};
                succeededAt.erase(it->first);
                it = occupied.erase(it);
            }
            for (const PresentUnit& unit : present) {
                if (setup.count > 0 && started >= setup.count) break;
                if (const auto held = occupied.find(unit.key); held != occupied.end()) {
                    // Another serial number on the place of an ended unit: another unit was put there.
                    const bool replaced = !held->second.updating && !unit.serial.empty() &&
                                          !held->second.serial.empty() && unit.serial != held->second.serial;
                    if (!replaced) continue;
                    occupied.erase(held);
                    succeededAt.erase(unit.key);
                    left.erase(unit.key);
                }
                const auto before = left.find(unit.key);
                const bool sameUnitBack = before != left.end() && before->second.succeeded &&
                                          now - before->second.succeededAt < settle &&
                                          (unit.serial.empty() || before->second.serial.empty() ||
                                           unit.serial == before->second.serial);
                if (sameUnitBack) {
                    // Taken for the unit that succeeded, it keeps that unit's serial number when its own could
                    // not be read: another serial number on the place later is another unit.
                    occupied[unit.key] = {false, unit.serial.empty() ? before->second.serial : unit.serial};
                    succeededAt[unit.key] = before->second.succeededAt;
                    continue;
                }
                left.erase(unit.key);
                occupied[unit.key] = {true, unit.serial};
                batch.start(unit);
                ++started;
            }
        }
        changed = watcher.waitForChange(wakeMs);
    }
    board.summary(batch.records(), out);
    if (stopping) return LineOutcome::interrupted;
    return batch.allSucceeded() ? LineOutcome::allSucceeded : LineOutcome::someFailed;
}

}  // namespace Corvel
