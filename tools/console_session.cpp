/*
 * Runs console operations for one unit through a `Command` controller that reports to a
 * `ConsoleView`. Each operation reads and checks the image first, then checks that a device
 * answers, and only then starts the controller and waits for it. It maps the `OperationResult` to
 * an exit status and prints one result line on `out`. Errors and progress go to `err`. `runBuild`,
 * `runInfo` and `runList` serve the commands that need no controller.
 */
#include "tools/console_session.h"

#include <algorithm>

#include "image/image_check.h"
#include "image/image_builder.h"
#include "platform/device/usb.h"
#include "tools/exit_codes.h"
#include "station/image_facts.h"
#include "station/unit_watcher.h"
#include "tools/image_info.h"
#include "tools/unit_list.h"
#include "tools/selected_device.h"

namespace Corvel {
namespace {

// Appends size and CRC to the path. For example, "a.hex" with 1024 bytes and CRC 0x1234ABCD
// becomes "a.hex (1024 bytes, CRC-32 1234ABCD)".
std::string imageSummary(const ImageFacts& image) {
    char facts[64];
    std::snprintf(facts, sizeof facts, " (%llu bytes, CRC-32 %08X)", static_cast<unsigned long long>(image.size),
                  image.crc32);
    return image.path + facts;
}

}  // namespace

// Depends on member declaration order: `options_`, `view_` and `trace_` come before `command_` in
// the class, so they exist when `command_` is built from them. The lambda builds a fresh
// `Protocole` over `library()` each time the controller asks for a link.
ConsoleSession::ConsoleSession(const ConsoleOptions& options, std::FILE* out, std::FILE* err)
    : options_(options),
      out_(out),
      err_(err),
      view_(err, options.quiet),
      trace_(err),
      command_(view_, view_, view_, SteadyClock::instance(),
               [this] { return std::make_unique<Protocole>(library()); }) {}

// The tracing wrapper goes on last, outermost, so it sees the frames of the selected device.
std::unique_ptr<UsbLibrary> ConsoleSession::library() {
    // Only the unit named is opened: another script may be updating another unit meanwhile.
    std::unique_ptr<UsbLibrary> library = libraryFor(options_.device);
    if (!options_.device.empty())
        library = std::make_unique<SelectedDeviceLibrary>(std::move(library), options_.device);
    if (options_.trace) library = std::make_unique<TracingUsbLibrary>(std::move(library), trace_);
    return library;
}

// `status` is written only on failure. On success the table read here goes to the controller and
// `status` is left untouched.
bool ConsoleSession::imageReadable(const std::string& image, int& status) {
    std::string reason;
    if (readImageFacts(image, image_, reason)) {
        // The bytes checked and described are the bytes sent, whatever happens to the file meanwhile.
        command_.fileName = image;
        command_.useImage(image_.table);
        return true;
    }
    std::fprintf(err_, "zpq4810: %s: %s\n", image.c_str(), reason.c_str());
    status = ExitCode::imageRefused;
    return false;
}

// Prefers the key the controller reports, which can only be non-empty once a link exists.
// Otherwise it uses the name from `--device`, or "no device".
std::string ConsoleSession::unitName() const {
    const std::string key = command_.deviceKey();
    if (!key.empty()) return key;
    return options_.device.empty() ? "no device" : options_.device;
}

// Builds, for example, "zpq4810: KEY: failed at STEP (block 1, word 0x00000100)". The block part
// appears only when `failedBlock` is 0 or more. `err` is flushed first so that earlier progress
// appears before the result line when both streams share a terminal.
void ConsoleSession::printResult(const OperationResult& result, const std::string& success) {
    std::string line = "zpq4810: " + unitName() + ": ";
    if (result.kind == OperationResult::Kind::succeeded) {
        line += success;
    } else {
        line += "failed";
        if (result.failedStep != OperationResult::Step::none) line += std::string(" at ") + stepName(result.failedStep);
        if (result.failedBlock >= 0) {
            char where[64];
            std::snprintf(where, sizeof where, " (block %d, word 0x%08X)", result.failedBlock, result.failedAddress);
            line += where;
        }
    }
    std::fflush(err_);
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

// Prints the reason for each failure kind to `err` as it maps it. Any kind not listed counts as
// failed.
int ConsoleSession::statusOf(const OperationResult& result) {
    switch (result.kind) {
        case OperationResult::Kind::succeeded:
            return ExitCode::ok;
        case OperationResult::Kind::imageRefused:
            std::fprintf(err_, "zpq4810: %s\n", result.imageError.c_str());
            return ExitCode::imageRefused;
        case OperationResult::Kind::noDevice:
            std::fprintf(err_, "zpq4810: %s\n", command_.linkError().c_str());
            return ExitCode::noDevice;
        case OperationResult::Kind::failed:
            if (result.failedStep != OperationResult::Step::none)
                std::fprintf(err_, "zpq4810: failed step: %s\n", stepName(result.failedStep));
            return ExitCode::failed;
        default:
            return ExitCode::failed;
    }
}

// Builds a `noDevice` result at the connect step by hand and prints its reason, step and result
// line. The caller then only has to return `noDevice`.
bool ConsoleSession::deviceThere() {
    if (command_.TestUSBComm()) return true;
    OperationResult noDevice;
    noDevice.kind = OperationResult::Kind::noDevice;
    noDevice.failedStep = OperationResult::Step::connect;
    std::fprintf(err_, "zpq4810: %s\n", command_.linkError().c_str());
    std::fprintf(err_, "zpq4810: failed step: %s\n", stepName(noDevice.failedStep));
    printResult(noDevice, {});
    return false;
}

// Controller operations run asynchronously; `wait` makes `lastResult` hold this connect's outcome.
int ConsoleSession::connect() {
    command_.connect();
    command_.wait();
    return statusOf(command_.lastResult());
}

// The image is checked before the device is even probed, so an unusable file ends the run with
// nothing sent.
int ConsoleSession::update(const std::string& image, bool verifyAfter) {
    int status = ExitCode::ok;
    if (!imageReadable(image, status)) return status;
    if (!deviceThere()) return ExitCode::noDevice;
    if (verifyAfter) {
        command_.connectDownloadAndVerify();
    } else {
        command_.connectAndDownload();
    }
    command_.wait();
    const OperationResult result = command_.lastResult();
    status = statusOf(result);
    printResult(result, std::string(verifyAfter ? "updated and verified with " : "updated with ") +
                            imageSummary(image_));
    return status;
}

int ConsoleSession::verify(const std::string& image) {
    int status = ExitCode::ok;
    if (!imageReadable(image, status)) return status;
    if (!deviceThere()) return ExitCode::noDevice;
    // Unlike update, verify connects as a separate step, and a connect failure ends the run with
    // its own result line.
    if ((status = connect()) != ExitCode::ok) {
        printResult(command_.lastResult(), {});
        return status;
    }
    command_.verify();
    command_.wait();
    const OperationResult result = command_.lastResult();
    // Names the failing block and word address on `err` as well; the result line on `out` carries
    // the same numbers.
    if (result.kind == OperationResult::Kind::failed && result.failedBlock >= 0) {
        std::fprintf(err_, "zpq4810: the device refused block %d at word address 0x%08X\n",
                     result.failedBlock, result.failedAddress);
    }
    status = statusOf(result);
    printResult(result, "verified against " + imageSummary(image_));
    return status;
}

int ConsoleSession::erase() {
    // The result line is printed even when connect failed, and it then reports the connect's
    // result.
    if (!deviceThere()) return ExitCode::noDevice;
    int status = connect();
    if (status == ExitCode::ok) {
        command_.eraseAll();
        command_.wait();
        status = statusOf(command_.lastResult());
    }
    printResult(command_.lastResult(), "erased");
    return status;
}

// Builds every description even after one fails; any failure makes the whole run's status failed.
int runBuild(const std::vector<std::string>& descriptions, std::FILE* err) {
    int status = ExitCode::ok;
    for (const auto& description : descriptions) {
        const BuildResult result = ExtractIni(description.c_str());
        for (const auto& problem : result.problems) std::fprintf(err, "%s\n", problem.message.c_str());
        if (!result.ok()) status = ExitCode::failed;
    }
    return status;
}

int runInfo(const std::string& image, bool json, std::FILE* out, std::FILE* err) {
    // One read for the records and the file's CRC.
    Crc32Sum sum;
    FileCopy table;
    // The callback receives the file's bytes as they are read, so the CRC and size cover the file
    // as read here.
    const ImageReadResult read = readFirmwareImage(
        image.c_str(), table, [&sum](const std::uint8_t* bytes, std::size_t count) { sum.add(bytes, count); });
    if (!read.ok()) {
        std::fprintf(err, "zpq4810: %s: %s\n", image.c_str(), read.reason.c_str());
        return ExitCode::imageRefused;
    }
    const ImageFileInfo file{image, sum.size(), sum.crc()};
    const auto records = describeRecords(table);
    std::fputs((json ? imageInfoJson(file, records) : imageInfoText(file, records)).c_str(), out);
    // The records are shown either way: they tell what is wrong with an image that cannot be sent.
    const ImageReadResult content = checkImageContent(table);
    // Checked after printing, so a refused image still has its records listed, then exits with
    // `imageRefused`.
    if (!content.ok()) {
        std::fprintf(err, "zpq4810: %s: %s\n", image.c_str(), content.reason.c_str());
        return ExitCode::imageRefused;
    }
    return ExitCode::ok;
}

int runList(const ConsoleOptions& options, bool json, std::FILE* out, std::FILE* err) {
    // Described without being claimed: a unit another program is updating is listed and left alone.
    UnitWatcher watcher;
    std::vector<PresentUnit> units = watcher.scan();
    if (!options.device.empty()) {
        // The device an update would use comes first.
        const auto named = std::find_if(units.begin(), units.end(),
                                        [&](const PresentUnit& unit) { return unit.key == options.device; });
        if (named == units.end()) {
            std::fprintf(err, "zpq4810: no device \"%s\"\n", options.device.c_str());
            return ExitCode::noDevice;
        }
        // Moves only the named unit to the front and keeps the others in order: [a, b, c] with c
        // named becomes [c, a, b].
        std::rotate(units.begin(), named, named + 1);
    }
    if (units.empty()) {
        std::fprintf(err, "zpq4810: no ZPQ-4810 attached\n");
        return ExitCode::noDevice;
    }
    std::fputs((json ? presentUnitsJson(units) : presentUnitsText(units)).c_str(), out);
    return ExitCode::ok;
}

}  // namespace Corvel
