// A host's byte stream from the fuzz input into the simulator's request parser and device model: the model
// must answer the same however the stream is split into writes, and the parser must accept only whole
// request frames that lie in the stream.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "platform/channel/usb_library.h"
#include "sim/device_model.h"
#include "sim/fault_plan.h"
#include "sim/request_parser.h"

namespace Corvel::Fuzzing {
namespace {

struct Run {
    std::vector<Outgoing> replies;
    std::vector<std::uint8_t> memory;
    SimCounters counters;
};

// Feeds `stream` to a fresh model in writes of the given sizes (the last write takes the rest).
Run feed(const SimConfig& config, const std::vector<std::uint8_t>& stream,
         const std::vector<std::size_t>& writes) {
    DeviceModel model(config);
    SimConnection connection = model.connect();
    Run run;
    std::size_t at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
        const std::size_t n =
            i < writes.size() ? std::min(writes[i], stream.size() - at) : stream.size() - at;
        for (Outgoing& out : model.receive(connection, stream.data() + at, n))
            run.replies.push_back(std::move(out));
        at += n;
    }
    model.disconnect(connection);
    run.memory = model.memory();
    run.counters = model.counters();
    return run;
}

bool sameReplies(const std::vector<Outgoing>& a, const std::vector<Outgoing>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Outgoing& x, const Outgoing& y) {
        return x.packet == y.packet && x.delay == y.delay && x.close == y.close;
    });
}

bool sameCounters(const SimCounters& a, const SimCounters& b) {
    return a.requests == b.requests && a.byCommand == b.byCommand && a.finishedUpdates == b.finishedUpdates &&
           a.badFrames == b.badFrames && a.updateMode == b.updateMode;
}

// Every frame the parser completes must be the last bytes it was given, encoded again.
void checkParser(const std::vector<std::uint8_t>& stream) {
    RequestParser parser;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (!parser.push(stream[i])) continue;
        const RequestFrame& frame = parser.frame();
        const std::vector<std::uint8_t> encoded =
            encodeRequest(frame.cmd, frame.payload.data(), static_cast<std::int32_t>(frame.payload.size()));
        if (encoded.size() > i + 1 ||
            !std::equal(encoded.begin(), encoded.end(),
                        stream.begin() + static_cast<std::ptrdiff_t>(i + 1 - encoded.size())))
            fail("the parser accepted a frame that the stream does not end with at byte %zu", i);
    }
}

}  // namespace
}  // namespace Corvel::Fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Corvel;
    using namespace Corvel::Fuzzing;
    FuzzedDataProvider input(data, size);
    SimConfig config;
    config.memorySize = 4096;
    config.eraseMs = input.ConsumeIntegralInRange<std::int32_t>(-10, 5000);
    config.checkProgram = input.ConsumeBool();
    for (int f = input.ConsumeIntegralInRange(0, 2); f > 0; --f) {
        Fault fault;
        std::string error;
        if (parseFault(input.ConsumeRandomLengthString(24), fault, error)) config.faults.push_back(fault);
    }
    const bool updateMode = input.ConsumeBool();
    std::vector<std::size_t> writes(input.ConsumeIntegralInRange<std::size_t>(0, 32));
    for (std::size_t& n : writes) n = input.ConsumeIntegralInRange<std::size_t>(0, 80);

    std::vector<std::uint8_t> stream;
    if (updateMode) stream.assign(updateModeRequest, updateModeRequest + updateModeRequestSize);
    const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
    stream.insert(stream.end(), rest.begin(), rest.end());

    checkParser(stream);
    const Run whole = feed(config, stream, {stream.size()});
    const Run split = feed(config, stream, writes);
    const Run bytewise = feed(config, stream, std::vector<std::size_t>(stream.size(), 1));
    for (const Run* other : {&split, &bytewise}) {
        if (!sameReplies(whole.replies, other->replies))
            fail("the replies depend on how the stream is split");
        if (whole.memory != other->memory) fail("the memory depends on how the stream is split");
        if (!sameCounters(whole.counters, other->counters))
            fail("the counters depend on how the stream is split");
    }
    for (const Outgoing& out : whole.replies)
        if (out.packet.size() > usbPacketSize)
            fail("a reply of %zu bytes, more than one packet", out.packet.size());
    return 0;
}
