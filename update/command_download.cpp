#include <vector>

#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "update/command.h"
#include "update/format_text.h"
#include "update/texts.h"
#include "update/wait_bounds.h"

namespace Corvel {

void Command::ThreadDownload() {
    if (const auto image = readImage()) runDownload(*image, false);
}

std::shared_ptr<const FileCopy> Command::readImage() {
    auto image = loadImage();
    if (image) return image;
    status(Texts::cannotOpenImage);
    message(Texts::cannotOpenImage, Texts::captionFileError, MessageIcon::error);
    closeCom();
    return nullptr;
}

// Returns true only when every block was acknowledged (and, when asked, verified) and the finishing request
// sent.
bool Command::runDownload(const FileCopy& image, bool verifyBeforeFinish) {
    std::uint32_t requestAddress = 0;
    int polls = 0;
    bool failed = false;
    OperationResult result;
    result.kind = OperationResult::Kind::failed;

    // A device that does not read back what it programs acknowledges blocks written over the old
    // firmware, so nothing is programmed unless the erase is known to have ended.
    if (!runErase()) {
        status(Texts::updateFailed);
        message(Texts::updateFailed, Texts::captionError, MessageIcon::error);
        title(Texts::idleTitle);
        closeCom();
        result.failedStep = OperationResult::Step::erase;
        finish(result);
        return false;
    }

    if (!linkTest(polls)) {
        status(Texts::timeOut);
        failed = true;
        result.failedStep = OperationResult::Step::program;
    }

    std::uint32_t total = 0;
    for (int b = 0; b < image.count; ++b) total += static_cast<std::uint32_t>(image.blocks[b].size);
    std::uint32_t done = 0;
    setProgressMaximum(static_cast<int>(total));
    setProgress(0);

    const double frequency = static_cast<double>(clock_.performanceFrequency());
    for (int b = 0; b < image.count && !failed; ++b) {
        const FileBlock& block = image.blocks[b];
        status(formatText(Texts::copyingStartFormat, total / 1024));
        std::int32_t remaining = block.size;
        std::size_t position = 0;
        requestAddress = static_cast<std::uint32_t>(block.address);
        while (remaining > 0) {
            const std::int32_t chunk = remaining > maxProgramChunk ? maxProgramChunk : remaining;
            const std::vector<std::uint8_t> piece =
                encodePiece(requestAddress, block.data.data() + position, chunk);
            const std::int32_t sent =
                protocole->sendHuge(cmdProgram, static_cast<std::int32_t>(piece.size()), piece.data());
            protocole->commandReady = false;
            if (sent != 0) break;

            const std::int64_t start = clock_.performanceCounter();
            const float frequencyF = static_cast<float>(frequency);
            float elapsed = 0.0f;
            do {
                protocole->extract();
                elapsed = static_cast<float>(clock_.performanceCounter() - start) / frequencyF;
            } while (!protocole->commandReady && elapsed < WaitBounds::programReplySeconds && !waitFutile());
            if (protocole->command == replyError || !protocole->commandReady) break;

            remaining -= chunk;
            position += static_cast<std::size_t>(chunk);
            requestAddress += static_cast<std::uint32_t>(chunk / 2);
            const std::uint32_t copied =
                done + static_cast<std::uint32_t>(block.size) - static_cast<std::uint32_t>(remaining);
            const int percent = static_cast<int>(copied * 100.0 / total);
            status(formatText(Texts::copyingFormat, copied / 1024, total / 1024, percent));
            title(formatText(Texts::copyingTitleFormat, percent));
            setProgress(static_cast<int>(copied));
            repaint();
        }
        done += static_cast<std::uint32_t>(block.size);
        if (protocole->command == replyError || !protocole->commandReady || cancelled()) {
            status(Texts::updateFailed);
            message(Texts::updateFailed, Texts::captionError, MessageIcon::error);
            failed = true;
            result.failedStep = OperationResult::Step::program;
            result.failedBlock = b;
            result.failedAddress = requestAddress;
        } else {
            status(Texts::updated);
        }
    }

    // Verified in the same session, before the finish: a unit told to finish runs its firmware, and must not
    // be sent back into its update mode to be checked.
    if (!failed && verifyBeforeFinish && !verifyBlocks(image, result)) failed = true;

    title(Texts::idleTitle);
    // The device leaves its update mode only on the finishing request: one that could not be written is no
    // finished update, though no reply is awaited.
    if (!failed && protocole->send(cmdFinish, 1, &finishCode) != 0) {
        status(Texts::updateFailed);
        message(Texts::updateFailed, Texts::captionError, MessageIcon::error);
        failed = true;
        result.failedStep = OperationResult::Step::finish;
    }
    if (!failed) result.kind = OperationResult::Kind::succeeded;
    closeCom();
    finish(result);
    return !failed;
}

// The busy flag is the launcher's: raised before this thread starts, lowered when it has ended.
void Command::ThreadConnectAndDownload() {
    connectAndDownloadBody(false);
}

void Command::ThreadConnectDownloadAndVerify() {
    connectAndDownloadBody(true);
}

void Command::connectAndDownloadBody(bool verifyBeforeFinish) {
    // Read first: a device switched into its update mode for an image that cannot be sent is left waiting.
    const auto image = readImage();
    if (!image) return;
    // This connection's own outcome decides: `connected` stays raised from any earlier success.
    if (!connectDevice()) {
        OperationResult result;
        result.kind = OperationResult::Kind::failed;
        result.failedStep = OperationResult::Step::connect;
        finish(result);
        closeCom();
        return;
    }
    if (runDownload(*image, verifyBeforeFinish)) {
        message(Texts::updateComplete, Texts::captionUpdated, MessageIcon::information);
        if (!cancelled()) mainForm.exitApplication();
    }
}

}  // namespace Corvel
