#pragma once

#include <cstdint>
#include <string>

namespace Corvel {

// How the last operation of a controller ended, for callers that need more than the window shows.
struct OperationResult {
    enum class Kind {
        none,          // no operation has ended yet
        succeeded,     // connected; erased; updated (every block acknowledged, finished); or verified
        failed,        // the device refused or did not answer
        imageRefused,  // the image file could not be read
        noDevice,      // the link could not be opened
        cancelled,     // stopped on request before the end
    };
    Kind kind = Kind::none;
    std::string imageError;           // why the image was refused
    int failedBlock = -1;             // the block of the request the device refused or left unanswered
    std::uint32_t failedAddress = 0;  // that request's word address
};

}  // namespace Corvel
