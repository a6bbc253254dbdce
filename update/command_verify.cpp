/*
 * Checks the device's firmware against an image, block by block, and tells the unit to finish only
 * after a check that passed. ThreadVerify loads the image, runs verifyBlocks, then sends the
 * finishing request, closes the link and records the outcome through finish. runDownload also
 * calls verifyBlocks before its own finishing request. Each block is cut into chunks of at most
 * maxVerifyChunk bytes. Each chunk is encoded with its word address and sent as a verify request,
 * and any reply other than an error counts as a match.
 */
#include <vector>

#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "update/command.h"
#include "update/format_text.h"
#include "update/texts.h"
#include "update/wait_bounds.h"

namespace Corvel {

void Command::ThreadVerify() {
    OperationResult result;
    result.kind = OperationResult::Kind::failed;

    const auto loaded = loadImage();
    if (!loaded) {
        closeCom();
        return;
    }
    status(Texts::connecting);
    // On failure verifyBlocks has already set failedStep, and for a refused request failedBlock
    // and failedAddress; kind stays failed.
    bool passed = verifyBlocks(*loaded, result);
    // The unit waits in its update mode until told to finish: after a verify that passed it may run the
    // firmware it was just shown to hold; after a failed one it must not start half a firmware.
    if (passed && protocole->send(cmdFinish, 1, &finishCode) != 0) {
        passed = false;
        result.failedStep = OperationResult::Step::finish;
    }
    if (passed) result.kind = OperationResult::Kind::succeeded;
    closeCom();
    finish(result);
}

bool Command::verifyBlocks(const FileCopy& image, OperationResult& result) {
    std::uint32_t requestAddress = 0;
    int polls = 0;
    // The same link test that opens programming; a device that does not answer here gets no verify
    // requests.
    if (!linkTest(polls)) {
        status(Texts::timeOut);
        result.failedStep = OperationResult::Step::verify;
        return false;
    }

    // Every block is verified: only a time-out or a failed block ends the loop early.
    for (int b = 0; b < image.count; ++b) {
        const FileBlock& block = image.blocks[b];
        const std::uint32_t size = static_cast<std::uint32_t>(block.size);
        status(formatText(Texts::verifyingStartFormat, size / 1024));
        setProgressMaximum(block.size);
        setProgress(0);
        std::int32_t remaining = block.size;
        std::size_t position = 0;
        // Addresses are in words: each block restarts at its own address, not where the previous
        // block ended.
        requestAddress = static_cast<std::uint32_t>(block.address);
        while (remaining > 0) {
            const std::int32_t chunk = remaining > maxVerifyChunk ? maxVerifyChunk : remaining;
            const std::vector<std::uint8_t> piece =
                encodePiece(requestAddress, block.data.data() + position, chunk);
            protocole->send(cmdVerify, static_cast<std::int32_t>(piece.size()), piece.data());
            protocole->commandReady = false;
            polls = 0;
            // Waits at most replyPolls polls, ending early on a stop or a device found gone.
            pollForReply(polls, WaitBounds::replyPolls);
            // Breaking leaves the reply state as it was, so the check after the loop sees the same
            // refusal or silence.
            if (protocole->command == replyError || !protocole->commandReady) break;

            remaining -= chunk;
            position += static_cast<std::size_t>(chunk);
            // A chunk of n bytes spans n/2 words, so a 512-byte chunk at word 0x100 moves the next
            // request to 0x200.
            requestAddress += static_cast<std::uint32_t>(chunk / 2);
            // For a 3000-byte block with 1000 bytes left, checked is 2000, shown as 1KB of 2KB by
            // integer division.
            const std::uint32_t checked = size - static_cast<std::uint32_t>(remaining);
            status(formatText(Texts::verifyingFormat, checked / 1024, size / 1024));
            setProgress(static_cast<int>(checked));
            clock_.sleep(std::chrono::milliseconds(1));
            repaint();
        }
        // A stop counts as a failed verify even when the last reply was good.
        if (protocole->command == replyError || !protocole->commandReady || cancelled()) {
            status(Texts::verificationFailed);
            result.failedStep = OperationResult::Step::verify;
            result.failedBlock = b;
            // This is the refused request's address, since it is not advanced after a break.
            result.failedAddress = requestAddress;
            return false;
        }
        status(Texts::verificationPassed);
    }
    return true;
}

}  // namespace Corvel
