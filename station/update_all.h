#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "station/unit_batch.h"

namespace Corvel {

// Updates every attached unit at once (or those `picked`, each of which must be attached), each on its own
// controller and link: one unit's failure neither stops nor slows another. The image is read once, before
// any traffic. Progress goes to `err`, the summary to `out`. When `stopSignal` is raised, the running units
// stop at their next request boundary and are recorded as failed.
LineOutcome updateAll(const LineSetup& setup, const std::vector<std::string>& picked,
                      const std::atomic<int>& stopSignal, std::FILE* out, std::FILE* err);

}  // namespace Corvel
