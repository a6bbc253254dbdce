#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "station/image_facts.h"
#include "tools/console_view.h"
#include "tools/frame_trace.h"
#include "update/command.h"

namespace Corvel {

struct ConsoleOptions {
    std::string device;  // the device to use; empty: the first of the table
    bool trace = false;
    bool quiet = false;
};

// One run of the console tool against the device: the controller, reporting to the console, over a link
// that honours --device and --trace. Each operation returns the process exit status.
class ConsoleSession {
public:
    // Progress and boxes go to `err`; the one result line of the run to `out`.
    ConsoleSession(const ConsoleOptions& options, std::FILE* out, std::FILE* err);

    int update(const std::string& image, bool verifyAfter);
    int verify(const std::string& image);
    int erase();

    // A library for one link, as the options ask.
    std::unique_ptr<UsbLibrary> library();

private:
    bool imageReadable(const std::string& image, int& status);
    // False, with the reason, the failed step and the result line printed, when no device can be opened.
    bool deviceThere();
    int connect();
    int statusOf(const OperationResult& result);
    // The run's outcome for its unit, on `out`: what a script or a reader of the log looks for.
    void printResult(const OperationResult& result, const std::string& success);
    std::string unitName() const;

    ConsoleOptions options_;
    std::FILE* out_;
    std::FILE* err_;
    ImageFacts image_;
    ConsoleView view_;
    FrameTrace trace_;
    Command command_;
};

int runBuild(const std::vector<std::string>& descriptions, std::FILE* err);
int runInfo(const std::string& image, bool json, std::FILE* out, std::FILE* err);
// The attached units, one a line ("KEY" or "KEY  SERIAL"), or as JSON.
int runList(const ConsoleOptions& options, bool json, std::FILE* out, std::FILE* err);

}  // namespace Corvel
