#include "tools/console_session.h"

#include "image/firmware_reader.h"
#include "image/image_builder.h"
#include "platform/usb.h"
#include "tools/exit_codes.h"
#include "station/image_facts.h"
#include "tools/image_info.h"
#include "tools/selected_device.h"

namespace Corvel {

ConsoleSession::ConsoleSession(const ConsoleOptions& options, std::FILE* err)
    : options_(options),
      err_(err),
      view_(err, options.quiet),
      trace_(err),
      command_(view_, view_, view_, SteadyClock::instance(),
               [this] { return std::make_unique<Protocole>(library()); }) {}

std::unique_ptr<UsbLibrary> ConsoleSession::library() {
    std::unique_ptr<UsbLibrary> library = std::make_unique<USB>();
    if (!options_.device.empty())
        library = std::make_unique<SelectedDeviceLibrary>(std::move(library), options_.device);
    if (options_.trace) library = std::make_unique<TracingUsbLibrary>(std::move(library), trace_);
    return library;
}

bool ConsoleSession::imageReadable(const std::string& image, int& status) {
    FileCopy table;
    const ImageReadResult read = readFirmwareImage(image.c_str(), table);
    if (read.ok()) return true;
    std::fprintf(err_, "zpq4810: %s: %s\n", image.c_str(), read.reason.c_str());
    status = ExitCode::imageRefused;
    return false;
}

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

int ConsoleSession::connect() {
    command_.connect();
    command_.wait();
    return statusOf(command_.lastResult());
}

int ConsoleSession::update(const std::string& image, bool verifyAfter) {
    int status = ExitCode::ok;
    if (!imageReadable(image, status)) return status;
    command_.fileName = image;
    command_.TestUSBComm();
    command_.connectAndDownload();
    command_.wait();
    status = statusOf(command_.lastResult());
    if (status != ExitCode::ok || !verifyAfter) return status;
    // The finished device has left its update mode: verifying starts with a new connection.
    return verify(image);
}

int ConsoleSession::verify(const std::string& image) {
    int status = ExitCode::ok;
    if (!imageReadable(image, status)) return status;
    command_.fileName = image;
    if ((status = connect()) != ExitCode::ok) return status;
    command_.verify();
    command_.wait();
    const OperationResult result = command_.lastResult();
    if (result.kind == OperationResult::Kind::failed && result.failedBlock >= 0) {
        std::fprintf(err_, "zpq4810: the device refused block %d at word address 0x%08X\n",
                     result.failedBlock, result.failedAddress);
    }
    return statusOf(result);
}

int ConsoleSession::erase() {
    if (const int status = connect(); status != ExitCode::ok) return status;
    command_.eraseAll();
    command_.wait();
    return statusOf(command_.lastResult());
}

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
    FileCopy table;
    const ImageReadResult read = readFirmwareImage(image.c_str(), table);
    if (!read.ok()) {
        std::fprintf(err, "zpq4810: %s: %s\n", image.c_str(), read.reason.c_str());
        return ExitCode::imageRefused;
    }
    ImageFileInfo file{image, 0, 0};
    std::string reason;
    if (!fileCrc32(image, file.crc32, file.size, reason)) {
        std::fprintf(err, "zpq4810: %s: %s\n", image.c_str(), reason.c_str());
        return ExitCode::imageRefused;
    }
    const auto records = describeRecords(table);
    std::fputs((json ? imageInfoJson(file, records) : imageInfoText(file, records)).c_str(), out);
    return ExitCode::ok;
}

int runList(const ConsoleOptions& options, std::FILE* out, std::FILE* err) {
    std::unique_ptr<UsbLibrary> library = std::make_unique<USB>();
    if (!library->OpenDevices(0, true)) {
        std::fprintf(err, "zpq4810: %s\n", library->lastError().c_str());
        return ExitCode::noDevice;
    }
    std::vector<std::string> keys = library->GetDeviceTable();
    if (!options.device.empty()) {
        // The device an update would use comes first.
        if (std::erase(keys, options.device) == 0) {
            std::fprintf(err, "zpq4810: no device \"%s\"\n", options.device.c_str());
            return ExitCode::noDevice;
        }
        keys.insert(keys.begin(), options.device);
    }
    for (const auto& key : keys) std::fprintf(out, "%s\n", key.c_str());
    return keys.empty() ? ExitCode::noDevice : ExitCode::ok;
}

}  // namespace Corvel
