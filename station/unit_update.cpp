/*
 * Runs one unit's update on a thread started by the constructor. View routes the controller's
 * status, progress and error reports to the unit's slot on the board, and it keeps the last status
 * under its own mutex. run() launches the operation, waits for it, fills the record, tells the
 * board, and sets finished_ last. The batch then joins the thread and copies the record.
 */
#include "station/unit_update.h"

#include "platform/device/usb.h"

namespace Corvel {

void UnitUpdate::View::setText(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        lastStatus_ = text;
    }
    board_.status(slot_, text);
}

void UnitUpdate::View::setMaximum(int maximum) {
    // A new maximum restarts the value at 0.
    board_.progress(slot_, 0, maximum);
}

void UnitUpdate::View::setValue(int value) {
    // -1 leaves the maximum the board already has.
    board_.progress(slot_, value, -1);
}

void UnitUpdate::View::showMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    // The completion box speaks of closing a window; the unit's summary line tells it here.
    if (icon == MessageIcon::error) board_.message(slot_, caption, text);
}

std::string UnitUpdate::View::lastStatus() const {
    std::lock_guard lock(mutex_);
    return lastStatus_;
}

// Members are built in declaration order, so slot_ exists before view_ and view_ before command_,
// which keeps references to it.
UnitUpdate::UnitUpdate(std::string key, std::string serial, const ImageFacts& image, bool verify, UnitBoard& board)
    : record_(recordFor(image)),
      verify_(verify),
      board_(board),
      slot_(board.add(key)),
      view_(board, slot_),
      command_(view_, view_, view_, SteadyClock::instance(), [key] { return std::make_unique<Protocole>(libraryFor(key)); }) {
    record_.key = std::move(key);
    record_.serial = std::move(serial);
    command_.fileName = image.path;
    command_.useImage(image.table);
    // The thread starts last, once record_ and command_ are complete, because run() reads both.
    thread_ = std::thread([this] { run(); });
}

UnitUpdate::~UnitUpdate() {
    // Cancelling first keeps the destructor from waiting out a whole update.
    cancel();
    if (thread_.joinable()) thread_.join();
}

void UnitUpdate::cancel() {
    cancelled_ = true;
    command_.cancel();
}

OperationResult UnitUpdate::runOperation(void (Command::*launcher)()) {
    (command_.*launcher)();
    // cancel() sets the flag before it calls command_.cancel(), so a cancel that reached the
    // command before this launch is still seen here.
    if (cancelled_) command_.cancel();
    command_.wait();
    return command_.lastResult();
}

void UnitUpdate::run() {
    using Kind = OperationResult::Kind;
    record_.start = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    const OperationResult result =
        runOperation(verify_ ? &Command::connectDownloadAndVerify : &Command::connectAndDownload);
    // The duration comes from the steady clock, while start and end are wall-clock times.
    record_.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    record_.end = std::chrono::system_clock::now();
    record_.succeeded = result.kind == Kind::succeeded;
    record_.deviceGone = result.deviceGone;
    if (!record_.succeeded) {
        const OperationResult::Step step =
            result.failedStep != OperationResult::Step::none ? result.failedStep : OperationResult::Step::connect;
        record_.failedStep = stepName(step);
        record_.failedBlock = result.failedBlock;
        record_.failedAddress = result.failedAddress;
    }
    record_.lastStatus = view_.lastStatus();
    board_.ended(slot_, record_.succeeded);
    // Set after the record is complete and the board is told, so collect() never copies a
    // half-filled record.
    finished_ = true;
}

UnitRecord UnitUpdate::join() {
    if (thread_.joinable()) thread_.join();
    return record_;
}

}  // namespace Corvel
