/*
 * Builds each description through ExtractIni and writes every problem as a line, going on after a
 * failed build so all are reported; any result not ok makes the status 1.
 */
#include "startup/build_mode.h"

#include "image/image_builder.h"

namespace Corvel {

int runBuildMode(const std::vector<std::string>& descriptions, std::ostream& errors) {
    int status = 0;
    for (const auto& description : descriptions) {
        const BuildResult result = ExtractIni(description.c_str());
        for (const auto& problem : result.problems) errors << problem.message << '\n';
        if (!result.ok()) status = 1;
    }
    errors.flush();
    return status;
}

}  // namespace Corvel
