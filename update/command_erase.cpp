#include "link/protocol_words.h"
#include "platform/system/little_endian.h"
#include "update/command.h"
#include "update/format_text.h"
#include "update/texts.h"
#include "update/wait_bounds.h"

namespace Corvel {

void Command::ThreadEraseAll() {
    runErase();
}

// Returns true only when the device reported the end of the erase ("Firmware erased").
bool Command::runErase() {
    OperationResult result;
    result.kind = OperationResult::Kind::failed;
    result.failedStep = OperationResult::Step::erase;
    if (!protocole) {  // no earlier operation left a link open
        status(Texts::timeOut);
        finish(result);
        return false;
    }
    setProgress(0);
    status(Texts::connecting);
    int polls = 0;
    if (!linkTest(polls)) {
        status(Texts::timeOut);
        finish(result);
        return false;
    }

    status(Texts::calculatingEraseTime);
    protocole->send(cmdEraseTime, 0, nullptr);
    protocole->commandReady = false;
    polls = 0;
    pollForReply(polls, WaitBounds::replyPolls);
    // A reply too short to hold the erase time is no answer to the question.
    if (!protocole->commandReady || protocole->command != replyAck || protocole->dataSize < 4) {
        status(Texts::timeOut);
        finish(result);
        return false;
    }
    const std::int32_t eraseMs = getLe32Signed(protocole->data.get());

    status(formatText(Texts::erasingFormat, eraseMs / 1000.0));
    setProgressMaximum(eraseMs > 0 ? eraseMs : 0);
    setProgress(0);
    const std::uint32_t start = clock_.tickCount();
    protocole->send(cmdEraseAll, 0, nullptr);
    protocole->commandReady = false;
    polls = 0;
    // The wait is bounded by polls, not time; only the bar follows the clock.
    const std::int32_t erasePart = eraseMs > WaitBounds::maxErasePolls ? WaitBounds::maxErasePolls : eraseMs;
    const std::int32_t pollLimit = static_cast<std::int32_t>(static_cast<std::uint32_t>(erasePart) +
                                                             static_cast<std::uint32_t>(WaitBounds::erasePolls));
    do {
        protocole->extract();
        ++polls;
        const std::uint32_t elapsed = clock_.tickCount() - start;
        if (eraseMs >= 0 && elapsed < static_cast<std::uint32_t>(eraseMs))
            setProgress(static_cast<int>(elapsed));
    } while (!protocole->commandReady && polls < pollLimit && !waitFutile());

    const bool erased = protocole->commandReady && protocole->command != replyError && !cancelled();
    if (erased) {
        status(Texts::erased);
        result.kind = OperationResult::Kind::succeeded;
        result.failedStep = OperationResult::Step::none;
    } else {
        status(Texts::eraseFailed);
    }
    finish(result);
    return erased;
}

}  // namespace Corvel
