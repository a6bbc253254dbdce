#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "station/unit_batch.h"

namespace Corvel {

// Updates every attached unit at once (or those `picked`, each of which must be attached), each on its own
// controller and link: one unit's failure neither stops nor slows another. The image is read once, before
// any traffic. Progress goes to `err`, the summary to `out`.
LineOutcome updateAll(const LineSetup& setup, const std::vector<std::string>& picked, std::FILE* out,
                      std::FILE* err);

}  // namespace Corvel
