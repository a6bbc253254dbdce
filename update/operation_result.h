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
    // The step a failed operation stopped at.
    enum class Step {
        none,      // nothing failed
        connect,  // the update-mode request and the link test after it
        erase,    // the erase: its link test, the erase-time query or the erase itself
        program,  // the link test before programming, or a program request
        verify,   // the link test before verifying, or a verify request
        finish,   // the finishing request could not be written
    };
    Kind kind = Kind::none;
    Step failedStep = Step::none;
    std::string imageError;           // why the image was refused
    int failedBlock = -1;             // the block of the request the device refused or left unanswered
    std::uint32_t failedAddress = 0;  // that request's word address
    bool deviceGone = false;          // the link found its device gone: unplugged, or its connection closed
};

// The name of a step for the console and unit records: "connect", "erase", "program", "verify", "finish".
inline const char* stepName(OperationResult::Step step) {
    switch (step) {
        case OperationResult::Step::connect:
            return "connect";
        case OperationResult::Step::erase:
            return "erase";
        case OperationResult::Step::program:
            return "program";
        case OperationResult::Step::verify:
            return "verify";
        case OperationResult::Step::finish:
            return "finish";
        case OperationResult::Step::none:
            break;
    }
    return "none";
}

}  // namespace Corvel
