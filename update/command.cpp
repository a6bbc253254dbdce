/*
 * Runs the update operations, one worker thread at a time. launch claims the busy flag, joins the
 * last worker, opens the link on the caller's thread when the operation needs one, and then starts
 * the body. Each body records its outcome through finish, and lastResult reads it back under
 * resultMutex_. cancel only sets a flag. Pauses and reply polls stop once waitFutile holds, and
 * the reporting helpers stop forwarding to the window once cancelled holds. The destructor joins
 * the worker before dropping the link.
 */
#include "update/command.h"

#include "image/image_check.h"
#include "link/protocol_words.h"
#include "update/texts.h"
#include "update/wait_bounds.h"

namespace Corvel {

Command::Command(MainWindow& mainForm, ProgressBar& pb, StatusText& linf)
    : Command(mainForm, pb, linf, SteadyClock::instance(), [] { return std::make_unique<Protocole>(); }) {}

Command::Command(MainWindow& mainForm, ProgressBar& pb, StatusText& linf, Clock& clock, LinkFactory makeLink)
    : progressBar(pb), L_Info(linf), mainForm(mainForm), clock_(clock), makeLink_(std::move(makeLink)) {}

Command::~Command() {
    // The worker is asked to stop before it is joined, and the link goes only once no worker can
    // use it.
    cancel();
    wait();
    protocole.reset();
}

bool Command::openCom() {
    protocole.reset();  // a link an earlier operation left open goes first
    // Cleared on each open, so a device that vanished under an earlier link does not mark this
    // one.
    linkGone_ = false;
    protocole = makeLink_();
    if (!protocole || protocole->error) {
        std::lock_guard lock(resultMutex_);
        linkError_ = protocole ? protocole->lastError() : "the link could not be made";
        protocole.reset();
        return false;
    }
    std::lock_guard lock(resultMutex_);
    deviceKey_ = protocole->deviceKey();
    return true;
}

bool Command::closeCom() {
    if (protocole && protocole->deviceGone()) linkGone_ = true;
    protocole.reset();
    return true;
}

std::string Command::linkError() const {
    std::lock_guard lock(resultMutex_);
    return linkError_;
}

std::string Command::deviceKey() const {
    std::lock_guard lock(resultMutex_);
    return deviceKey_;
}

bool Command::TestUSBComm() {
    // Refused while an operation runs, because openCom would replace the link the worker is using.
    if (threadActive) return false;
    if (!openCom()) return false;
    return closeCom();
}

int Command::firmwareExtract(const char* filename, FileCopy* filecopy) {
    const ImageReadResult read = readImageToSend(filename, *filecopy);
    if (!read.ok()) refuseImage(filename, read);
    return read.ok() ? 0 : -1;
}

void Command::refuseImage(const std::string& filename, const ImageReadResult& read) {
    OperationResult refused;
    refused.kind = OperationResult::Kind::imageRefused;
    refused.imageError = filename + ": " + read.reason;
    finish(refused);
}

void Command::launch(void (Command::*body)(), const char* openFailureCaption) {
    bool idle = false;
    // Only one caller can move threadActive from false to true; a call made while busy returns and
    // does nothing.
    if (!threadActive.compare_exchange_strong(idle, true)) return;
    // The last worker cleared threadActive as its final step, so joining it returns promptly and
    // frees trd for reuse.
    if (trd.joinable()) trd.join();
    stopRequested_ = false;
    // A null caption means the body runs without a link being opened here, as eraseAll does.
    if (openFailureCaption && !openCom()) {
        threadActive = false;
        OperationResult noDevice;
        noDevice.kind = OperationResult::Kind::noDevice;
        finish(noDevice);
        mainForm.showMessage(Texts::cannotConnect, openFailureCaption, MessageIcon::error);
        return;
    }
    trd = std::thread([this, body] {
        (this->*body)();
        // Cleared only after the body has recorded its result, so a new launch sees the previous
        // outcome in place.
        threadActive = false;
    });
}

void Command::connect() {
    launch(&Command::ThreadConnect, Texts::captionConnect);
}
void Command::eraseAll() {
    launch(&Command::ThreadEraseAll, nullptr);
}
void Command::download() {
    launch(&Command::ThreadDownload, Texts::captionDownload);
}
void Command::connectAndDownload() {
    launch(&Command::ThreadConnectAndDownload, Texts::captionConnect);
}
void Command::connectDownloadAndVerify() {
    launch(&Command::ThreadConnectDownloadAndVerify, Texts::captionConnect);
}
void Command::verify() {
    launch(&Command::ThreadVerify, Texts::captionVerify);
}

void Command::wait() {
    // std::thread::join on its own thread throws, so a call made from the worker skips the join.
    if (trd.joinable() && trd.get_id() != std::this_thread::get_id()) trd.join();
}

void Command::cancel() {
    stopRequested_ = true;
}

void Command::useImage(std::shared_ptr<const FileCopy> image) {
    image_ = std::move(image);
}

std::shared_ptr<const FileCopy> Command::loadImage() {
    if (image_) {
        // A shared table is checked as a file is: nothing reaches the device for an image that cannot be flashed.
        const ImageReadResult content = checkImageContent(*image_);
        if (content.ok()) return image_;
        refuseImage(fileName, content);
        return nullptr;
    }
    auto image = std::make_shared<FileCopy>();
    if (firmwareExtract(fileName.c_str(), image.get()) != 0) return nullptr;
    return image;
}

OperationResult Command::lastResult() const {
    std::lock_guard lock(resultMutex_);
    return result_;
}

void Command::finish(OperationResult result) {
    // A cancelled run is reported as cancelled whatever the body found. deviceGone also stays set
    // if closeCom saw the device go.
    if (cancelled()) result.kind = OperationResult::Kind::cancelled;
    result.deviceGone = linkGone_ || (protocole && protocole->deviceGone());
    std::lock_guard lock(resultMutex_);
    result_ = std::move(result);
}

void Command::pause(std::chrono::milliseconds duration) {
    // In slices, so that a stop does not wait for the whole pause.
    constexpr std::chrono::milliseconds slice{50};
    // For example, 1000 ms runs as 20 slices of 50, and a stop cuts it short within one slice.
    while (duration.count() > 0 && !waitFutile()) {
        const auto step = std::min(duration, slice);
        clock_.sleep(step);
        duration -= step;
    }
}

bool Command::linkTest(int& polls) {
    if (!protocole) {
        // With no link, the count is set to the limit, so the caller sees the polls as spent.
        polls = WaitBounds::replyPolls;
        return false;
    }
    for (;;) {
        // Cleared before each send, so only a reply that comes after this send counts.
        protocole->commandReady = false;
        protocole->send(cmdLinkTest, 0, nullptr);
        pollForReply(polls, WaitBounds::replyPolls);
        // A stop counts as running out of polls, which ends the loop below.
        if (waitFutile()) polls = WaitBounds::replyPolls;
        // A reply other than an ack sends the test again. Polls add up across sends, so the total
        // stays within replyPolls.
        if ((protocole->commandReady && protocole->command == replyAck) || polls >= WaitBounds::replyPolls) break;
    }
    return polls < WaitBounds::replyPolls;
}

void Command::pollForReply(int& polls, int limit) {
    do {
        protocole->extract();
        // At least one extract runs per call, even when polls has already reached the limit.
        ++polls;
    } while (!protocole->commandReady && polls < limit && !waitFutile());
}

bool Command::connectDevice() {
    status(Texts::connecting);
    if (protocole) protocole->sendDownload();
    // Allows a pause after sendDownload, before the first link test.
    pause(std::chrono::milliseconds(1000));
    int polls = 0;
    if (!linkTest(polls)) {
        message(Texts::connectionError, Texts::captionError, MessageIcon::error);
        status(Texts::disconnected);
        return false;
    }
    connected = true;
    status(Texts::connected);
    return true;
}

void Command::ThreadConnect() {
    OperationResult result;
    result.kind = connectDevice() ? OperationResult::Kind::succeeded : OperationResult::Kind::failed;
    if (result.kind == OperationResult::Kind::failed) result.failedStep = OperationResult::Step::connect;
    finish(result);
}

void Command::status(const std::string& text) {
    // Once cancelled, reports are dropped rather than sent to a window that may be closing.
    if (!cancelled()) L_Info.setText(text);
}

void Command::message(const char* text, const char* caption, MessageIcon icon) {
    if (!cancelled()) mainForm.showMessage(text, caption, icon);
}

void Command::setProgressMaximum(int maximum) {
    if (!cancelled()) progressBar.setMaximum(maximum);
}

void Command::setProgress(int value) {
    if (!cancelled()) progressBar.setValue(value);
}

void Command::title(const std::string& text) {
    if (!cancelled()) mainForm.setTitle(text);
}

void Command::repaint() {
    if (!cancelled()) mainForm.repaint();
}

}  // namespace Corvel
