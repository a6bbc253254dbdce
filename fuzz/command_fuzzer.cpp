// The update controller against a device whose replies come from the fuzz input: connect, erase, download
// and verify, on a fake clock. Each wait is held to the README's bounds by the device; each outcome is
// checked against what the device actually delivered.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzzed_device.h"
#include "image/firmware_writer.h"
#include "link/protocol_words.h"
#include "platform/system/little_endian.h"
#include "temp_folder.h"
#include "update/command.h"

namespace Corvel::Fuzzing {
namespace {

// 65536 bytes: the device's memory and the size of the shadow in piecesCover; makeImage ends at
// most at 128 + 3 × (9000 + 64) = 27320 bytes, well inside.
constexpr std::size_t memorySize = 1 << 16;

// The window, as far as a run can be checked from it: the progress bar never passes its maximum.
class CheckingView final : public StatusText, public ProgressBar, public MainWindow {
public:
    void setText(const std::string&) override {}
    // Keeps only the latest maximum; later values are checked against it.
    void setMaximum(int maximum) override { maximum_ = maximum; }
    void setValue(int value) override {
        // Until a maximum arrives only negative values fail; after setMaximum(10), setValue(11)
        // fails while 10 passes.
        if (value < 0 || (maximum_ >= 0 && value > maximum_))
            fail("progress %d outside 0 .. %d", value, maximum_);
    }
    void setTitle(const std::string&) override {}
    void repaint() override {}
    void showMessage(const std::string&, const std::string&, MessageIcon) override {}
    void exitApplication() override {}

private:
    int maximum_ = -1;  // none set yet
};

// The order must match the names table in nameOf and the range 0 .. 5 drawn in
// LLVMFuzzerTestOneInput.
enum class Operation { connect, eraseAll, download, connectAndDownload, verify, testLink };

const char* nameOf(Operation operation) {
    constexpr const char* names[] = {"connect", "erase",     "download", "connect and download",
                                     "verify",  "link check"};
    return names[static_cast<int>(operation)];
}

// Blocks of 0 .. 9000 bytes that do not overlap and fit the device's memory.
FileCopy makeImage(FuzzedDataProvider& input) {
    FileCopy image;
    // Byte offset of the next block, always even; a block's address is this offset halved, so
    // addresses count two-byte units.
    std::size_t offset = input.ConsumeIntegralInRange<std::size_t>(0, 64) * 2;
    // Zero blocks is allowed and gives an empty image.
    const int blocks = input.ConsumeIntegralInRange(0, 3);
    for (int b = 0; b < blocks; ++b) {
        FileBlock& block = image.blocks[image.count++];
        block.size = input.ConsumeIntegralInRange<std::int32_t>(0, 9000);
        block.address = static_cast<std::int32_t>(offset / 2);
        const std::uint8_t seed = input.ConsumeIntegral<std::uint8_t>();
        for (std::int32_t i = 0; i < block.size; ++i)
            block.data.push_back(static_cast<std::uint8_t>(seed + i * 7 + (i >> 8)));
        // Rounds the size up to even and adds an even gap: offset 10 with 5 bytes and a gap of 3
        // gives 10 + 6 + 6 = 22, so the next block sits at address 11.
        offset += (static_cast<std::size_t>(block.size) + 1) / 2 * 2 +
                  input.ConsumeIntegralInRange<std::size_t>(0, 32) * 2;
    }
    return image;
}

// Rounds each block up to whole chunks: 9000 bytes in chunks of 256 give (9000 + 255) / 256 = 36
// requests, and an empty block gives none.
std::int64_t requestsFor(const FileCopy& image, std::int32_t chunk) {
    std::int64_t requests = 0;
    for (int b = 0; b < image.count; ++b) requests += (image.blocks[b].size + chunk - 1) / chunk;
    return requests;
}

// The most polls each operation may make, from the README's table; an erase counts its longest wait.
std::int64_t pollBudget(Operation operation, const FileCopy& image) {
    // An erase may take two reply waits, the longest erase-time wait and the polls after it; a
    // download adds one reply wait and one program wait per chunk.
    const std::int64_t erase = 2 * replyPolls + maxEraseTimePolls + erasePollsAfterTime;
    const std::int64_t download = erase + replyPolls + requestsFor(image, maxProgramChunk) * programPolls;
    switch (operation) {
        case Operation::connect:
            return replyPolls;
        case Operation::eraseAll:
            return erase;
        case Operation::download:
            return download;
        case Operation::connectAndDownload:
            return replyPolls + download;
        case Operation::verify:
            return replyPolls + requestsFor(image, maxVerifyChunk) * replyPolls;
        // A link check falls through to a budget of 0, so any poll during it exceeds the budget in
        // FuzzedDevice::poll.
        case Operation::testLink:
            break;
    }
    return 0;
}

// True when the pieces of the `cmd` requests hold every byte of every block.
bool piecesCover(const std::vector<FuzzedDevice::Request>& requests, std::int16_t cmd,
                 const FileCopy& image) {
    // -1 marks a byte no piece wrote, which no data byte 0 .. 255 can equal.
    std::vector<int> shadow(memorySize, -1);
    for (const auto& request : requests) {
        if (request.cmd != cmd || request.payload.size() < pieceHeaderSize) continue;
        // The first payload word is an address in two-byte units, so doubling it gives the byte
        // offset; a later piece overwrites an earlier one, and bytes past the memory are dropped.
        const std::uint64_t offset = std::uint64_t{getLe32(request.payload.data())} * 2;
        for (std::size_t i = pieceHeaderSize; i < request.payload.size(); ++i)
            if (offset + i - pieceHeaderSize < memorySize)
                shadow[offset + i - pieceHeaderSize] = request.payload[i];
    }
    for (int b = 0; b < image.count; ++b) {
        const FileBlock& block = image.blocks[b];
        for (std::int32_t i = 0; i < block.size; ++i)
            if (shadow[static_cast<std::size_t>(block.address) * 2 + static_cast<std::size_t>(i)] !=
                block.data[static_cast<std::size_t>(i)])
                return false;
    }
    return true;
}

// True when no request of `cmd` exists at all; `any` below needs at least one.
bool every(const std::vector<FuzzedDevice::Request>& requests, std::int16_t cmd,
           bool FuzzedDevice::Request::*flag) {
    return std::all_of(requests.begin(), requests.end(),
                       [&](const auto& r) { return r.cmd != cmd || r.*flag; });
}

bool any(const std::vector<FuzzedDevice::Request>& requests, std::int16_t cmd,
         bool FuzzedDevice::Request::*flag) {
    return std::any_of(requests.begin(), requests.end(),
                       [&](const auto& r) { return r.cmd == cmd && r.*flag; });
}

void checkOutcome(Operation operation, const OperationResult& result, const FuzzedDevice& device,
                  const FileCopy& image) {
    const auto& requests = device.requests;
    const char* name = nameOf(operation);

    // Nothing is programmed unless this operation's erase was acknowledged first.
    bool erased = false;
    for (const auto& request : requests) {
        if (request.cmd == cmdEraseAll) erased = request.acknowledged;
        if (request.cmd == cmdProgram && !erased)
            fail("%s: a program request without an acknowledged erase", name);
    }
    // A cancel fired from a poll must surface as a cancelled result whatever the device answered.
    if (device.cancelled && result.kind != OperationResult::Kind::cancelled)
        fail("%s: stopped on request but reported kind %d", name, static_cast<int>(result.kind));
    // Only successes carry claims to check further, and a link check's success is not checked.
    if (result.kind != OperationResult::Kind::succeeded || operation == Operation::testLink) return;

    switch (operation) {
        case Operation::connect:
            if (!any(requests, cmdLinkTest, &FuzzedDevice::Request::ackFrame))
                fail("connect: success without an acknowledged link test");
            break;
        case Operation::eraseAll: {
            const bool timeKnown = std::any_of(requests.begin(), requests.end(), [](const auto& r) {
                return r.cmd == cmdEraseTime && r.eraseTime.has_value();
            });
            if (!timeKnown || !any(requests, cmdEraseAll, &FuzzedDevice::Request::acknowledged))
                fail("erase: success without an erase time and an acknowledged erase");
            break;
        }
        case Operation::download:
        case Operation::connectAndDownload:
            if (!every(requests, cmdProgram, &FuzzedDevice::Request::acknowledged))
                fail("%s: success over a program request that was not acknowledged", name);
            if (!piecesCover(requests, cmdProgram, image))
                fail("%s: success without every byte of the image programmed", name);
            // The finishing request must be the last one sent, after every program request.
            if (requests.empty() || requests.back().cmd != cmdFinish)
                fail("%s: success without the finishing request last", name);
            break;
        case Operation::verify:
            if (!every(requests, cmdVerify, &FuzzedDevice::Request::acknowledged))
                fail("verify: success over a verify request that was not acknowledged");
            if (!piecesCover(requests, cmdVerify, image)) fail("verify: success without every byte compared");
            break;
        case Operation::testLink:
            break;
    }
}

}  // namespace
}  // namespace Corvel::Fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Corvel;
    using namespace Corvel::Fuzzing;
    // These statics outlive each input: one folder and image path for every run, and the trace
    // switch read once.
    static const TempFolder folder;
    static const std::string imagePath = folder.file("image.hex");
    static const bool trace = std::getenv("ZPQ_FUZZ_TRACE") != nullptr;
    FuzzedDataProvider input(data, size);

    const FileCopy image = makeImage(input);
    // The value 15 out of 0 .. 15 removes the image file, so the controller also meets a missing
    // image.
    const bool imageMissing = input.ConsumeIntegralInRange(0, 15) == 15;
    if (!imageMissing && firmwareCreate(imagePath.c_str(), &image) != 0) fail("cannot write the image");
    if (imageMissing) std::remove(imagePath.c_str());

    // The start tick comes from the input, so a value near the 32-bit limit makes tickCount wrap
    // during the run.
    FuzzClock clock(input.ConsumeIntegral<std::uint32_t>());
    SimConfig config;
    config.memorySize = memorySize;
    config.eraseMs = input.ConsumeIntegralInRange<std::int32_t>(0, 3000);
    config.checkProgram = !input.ConsumeBool();
    FuzzedDevice device(input, clock, config);
    // Draws of 4 .. 7 fold onto 0 .. 3; the open whose count equals this number fails.
    device.failOpenAt = input.ConsumeIntegralInRange(0, 7) % 4;
    // A draw of 3 picks a write number 1 .. 40 to lose; otherwise 0.
    device.failWriteAt = input.ConsumeIntegralInRange(0, 3) == 3 ? input.ConsumeIntegralInRange(1, 40) : 0;

    struct Step {
        Operation operation;
        std::int64_t cancelAtPoll;
    };
    // One to four steps share one device and one command, so state left by one step reaches the
    // next.
    std::vector<Step> steps(static_cast<std::size_t>(input.ConsumeIntegralInRange(1, 4)));
    for (Step& step : steps) {
        step.operation = static_cast<Operation>(input.ConsumeIntegralInRange(0, 5));
        // 0 never cancels: the poll count is raised before it is compared, so it is at least 1.
        step.cancelAtPoll =
            input.ConsumeIntegralInRange(0, 7) == 7 ? input.ConsumeIntegralInRange(1, 400) : 0;
    }
    CheckingView view;
    // Each link the command opens is a Protocole over a fresh FuzzedLibrary, whose creation drops
    // any packets still pending.
    Command command(view, view, view, clock, [&] { return std::make_unique<Protocole>(device.library()); });
    command.fileName = imagePath;
    // Called from inside a poll, so the cancel lands while the operation is waiting on the device.
    device.cancel = [&] { command.cancel(); };
    for (const Step& step : steps) {
        // Clears the request log and counters and sets this operation's poll budget and cancel
        // poll before the command starts.
        device.startOperation(nameOf(step.operation), pollBudget(step.operation, image), step.cancelAtPoll);
        switch (step.operation) {
            case Operation::connect:
                command.connect();
                break;
            case Operation::eraseAll:
                command.eraseAll();
                break;
            case Operation::download:
                command.download();
                break;
            case Operation::connectAndDownload:
                command.connectAndDownload();
                break;
            case Operation::verify:
                command.verify();
                break;
            case Operation::testLink:
                command.TestUSBComm();
                break;
        }
        // The result is read only after wait returns.
        command.wait();
        const OperationResult result = command.lastResult();
        // ZPQ_FUZZ_TRACE=1 with a saved input tells what each step did.
        if (trace) {
            std::fprintf(stderr, "%s: kind %d, failed step %s, %zu requests:", nameOf(step.operation),
                         static_cast<int>(result.kind), stepName(result.failedStep), device.requests.size());
            for (const auto& request : device.requests)
                std::fprintf(stderr, " %c%c%s", request.cmd & 0xFF, request.cmd >> 8,
                             request.acknowledged ? "+" : "-");
            std::fputc('\n', stderr);
        }
        checkOutcome(step.operation, result, device, image);
    }
    return 0;
}
