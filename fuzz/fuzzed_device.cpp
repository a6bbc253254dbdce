/*
 * Stands between the update controller and a simulator model, letting the fuzz input choose how
 * the device answers. Each FuzzedLibrary write goes byte by byte through `written` to the model
 * and to a RequestParser; when a request frame is complete, `begin` records it and sets its poll
 * bound, and `react` draws from the input which packets to queue in `pending_` and on which poll.
 * Each read is a `poll`: it moves the fake clock, counts polls against the operation budget and
 * the step bound, may trigger the cancel, and hands out one due packet. `delivered` scans that
 * packet for whole reply frames to mark the latest request acknowledged. `startOperation` must run
 * before each operation, because it resets the counters and the request log.
 */
#include "fuzzed_device.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "fuzz_check.h"
#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "platform/system/little_endian.h"
#include "reply_frames.h"

namespace Corvel::Fuzzing {
namespace {

class FuzzedLibrary final : public UsbLibrary {
public:
    // Each library holds its own model connection and closes it when destroyed; copying is deleted
    // so one connection is never closed twice.
    explicit FuzzedLibrary(FuzzedDevice& device) : device_(device), connection_(device.model.connect()) {}
    ~FuzzedLibrary() override { device_.model.disconnect(connection_); }
    FuzzedLibrary(const FuzzedLibrary&) = delete;
    FuzzedLibrary& operator=(const FuzzedLibrary&) = delete;

    // Every open attempt raises the device's count, and the one equal to failOpenAt is refused.
    bool OpenDevices(std::int32_t, bool) override { return device_.opened(); }
    std::vector<std::string> GetDeviceTable() const override { return {"fuzz:0"}; }
    std::int32_t ReadBinary(const std::string&, std::uint8_t* data, std::uint32_t& count) override {
        // A read never fails; nothing due yields a count of 0.
        count = device_.poll(data);
        return usbOk;
    }
    std::int32_t WriteBinary(const std::string&, const std::uint8_t* data, std::int32_t count) override {
        return device_.written(connection_, parser_, data, static_cast<std::size_t>(count));
    }
    std::string lastError() const override { return "fuzzed device refused the open"; }

private:
    FuzzedDevice& device_;
    SimConnection connection_;
    RequestParser parser_;  // the same stream as the model's, to know where a request ends
};

const char* nameOf(std::int16_t cmd) {
    switch (cmd) {
        case cmdLinkTest:
            return "link test";
        case cmdEraseTime:
            return "erase-time query";
        case cmdEraseAll:
            return "erase";
        case cmdProgram:
            return "program";
        case cmdVerify:
            return "verify";
        case cmdFinish:
            return "finish";
        default:
            return "unknown request";
    }
}

}  // namespace

FuzzedDevice::FuzzedDevice(FuzzedDataProvider& input, FuzzClock& clock, SimConfig config)
    : model(std::move(config)), input_(input), clock_(clock) {
    // A throwaway connection puts the model in its update mode before any library exists.
    SimConnection setup = model.connect();
    model.receive(setup, reinterpret_cast<const std::uint8_t*>(updateModeRequest), updateModeRequestSize);
    model.disconnect(setup);
}

std::unique_ptr<UsbLibrary> FuzzedDevice::library() {
    // Packets queued for an earlier link are dropped so a new link starts with nothing pending.
    pending_.clear();
    return std::make_unique<FuzzedLibrary>(*this);
}

void FuzzedDevice::startOperation(const char* name, std::int64_t pollBudget, std::int64_t cancelAtPoll) {
    operation_ = name;
    pollBudget_ = pollBudget;
    cancelAtPoll_ = cancelAtPoll;
    operationPolls_ = 0;
    stepPolls_ = 0;
    // With a bound of 0, any poll before the first request of the operation fails the step check.
    stepBound_ = 0;
    requestPolls_ = 0;
    requests.clear();
    cancelled = false;
}

bool FuzzedDevice::opened() {
    return ++links_ != failOpenAt;
}

std::int32_t FuzzedDevice::written(SimConnection& connection, RequestParser& parser, const std::uint8_t* data,
                                   std::size_t count) {
    // Bytes of a failed write never reach the model, but the controller still counts the request as sent.
    const bool lost = ++writes_ == failWriteAt;
    // One byte at a time keeps the model and the parser on the same stream; answers from a byte
    // that does not end a frame are discarded.
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<Outgoing> answers;
        if (!lost) answers = model.receive(connection, &data[i], 1);
        if (!parser.push(data[i])) continue;
        // A lost request is still recorded, but nothing is queued for it, and begin has emptied
        // pending_, so no reply comes.
        begin(parser.frame());
        if (!lost) react(std::move(answers));
    }
    return lost ? usbWriteTimeout : usbOk;
}

std::int64_t FuzzedDevice::boundOf(const Request& request) const {
    switch (request.cmd) {
        case cmdLinkTest:
        case cmdEraseTime:
        case cmdVerify:
            return replyPolls;
        case cmdProgram:
            return programPolls;
        case cmdEraseAll: {
            // The last erase-time query that got a time decides, clamped to 0 ..
            // maxEraseTimePolls: a time of -5 leaves only erasePollsAfterTime.
            std::int64_t timePolls = maxEraseTimePolls;  // no erase time was delivered: the longest
            for (const Request& r : requests)
                if (r.cmd == cmdEraseTime && r.eraseTime)
                    timePolls = std::clamp<std::int64_t>(*r.eraseTime, 0, maxEraseTimePolls);
            return timePolls + erasePollsAfterTime;
        }
        default:
            return 0;  // no reply is awaited
    }
}

void FuzzedDevice::begin(const RequestFrame& frame) {
    // A link test sent again after one that got no acknowledgement is the same wait of at most 10 polls.
    const bool sameStep = !requests.empty() && requests.back().cmd == cmdLinkTest &&
                          !requests.back().ackFrame && frame.cmd == cmdLinkTest;
    Request request;
    request.cmd = frame.cmd;
    request.payload = frame.payload;
    requests.push_back(std::move(request));
    // Otherwise every request starts its own step count.
    if (!sameStep) stepPolls_ = 0;
    stepBound_ = boundOf(requests.back());
    // Due polls count from this request, and pending_ is emptied so leftover replies to the
    // previous request are never delivered.
    requestPolls_ = 0;
    pending_.clear();
}

void FuzzedDevice::react(std::vector<Outgoing> answers) {
    // Queues the model's packets, skipping closes, due on onPoll plus the delay divided by
    // pollTime, rounded down.
    const auto modelAnswers = [&](std::int64_t onPoll) {
        for (Outgoing& out : answers)
            if (!out.close) pending_.push_back({onPoll + out.delay / pollTime, std::move(out.packet)});
    };
    // Queues a reply with the given command and 0 .. maxData bytes of input data, due on the first
    // poll.
    const auto replyWith = [&](std::int8_t command, std::size_t maxData) {
        const std::vector<std::uint8_t> data =
            input_.ConsumeBytes<std::uint8_t>(input_.ConsumeIntegralInRange<std::size_t>(0, maxData));
        pending_.push_back({1, encodeReply(command, data.data(), static_cast<std::int32_t>(data.size()))});
    };
    // A spent input reads as 0: the model's answer on the next poll.
    switch (input_.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            modelAnswers(1);
            break;
        case 1:  // late, possibly beyond the request's wait
            // Due 1 to 401 polls after the request, which may exceed its bound and fail the step
            // check.
            modelAnswers(1 + input_.ConsumeIntegralInRange<std::int64_t>(0, 400));
            break;
        case 2:  // no reply
            break;
        case 3:
            pending_.push_back({1, encodeReply(replyError, nullptr, 0)});
            break;
        case 4:  // an acknowledgement with data of the input's choosing, such as any erase time
            replyWith(replyAck, 8);
            break;
        case 5:
            replyWith(input_.ConsumeIntegral<std::int8_t>(), 8);
            break;
        case 6:  // any packet at all
            pending_.push_back({1, input_.ConsumeBytes<std::uint8_t>(
                                       input_.ConsumeIntegralInRange<std::size_t>(0, usbPacketSize))});
            break;
        case 7: {  // the model's answer with one byte changed
            // The input byte is taken modulo each packet's length, so it always lands inside the
            // packet.
            const std::size_t at = input_.ConsumeIntegral<std::uint8_t>();
            const std::uint8_t flip = input_.ConsumeIntegralInRange<std::uint8_t>(1, 255);
            for (Outgoing& out : answers)
                if (!out.packet.empty()) out.packet[at % out.packet.size()] ^= flip;
            modelAnswers(1);
            break;
        }
        case 8: {  // noise first, then the model's answer
            pending_.push_back({1, input_.ConsumeBytes<std::uint8_t>(
                                       input_.ConsumeIntegralInRange<std::size_t>(0, usbPacketSize))});
            modelAnswers(2);
            break;
        }
        default:  // the model's answer twice
            // The copies go out on poll 1 and the answers again from poll 2.
            for (const Outgoing& out : answers)
                if (!out.close) pending_.push_back({1, out.packet});
            modelAnswers(2);
            break;
    }
}

void FuzzedDevice::delivered(const std::vector<std::uint8_t>& packet) {
    // Packets arriving before any request are not credited to anything.
    if (requests.empty()) return;
    Request& request = requests.back();
    for (const ReplyFrame& frame : wholeReplyFrames(packet.data(), packet.size())) {
        // Any whole frame other than an error counts as an acknowledgement, but only an ack frame
        // sets ackFrame and can carry an erase time.
        if (frame.command != replyError) request.acknowledged = true;
        if (frame.command != replyAck) continue;
        request.ackFrame = true;
        // INT64_MIN lets the first time win, and later ones keep the largest of those the request
        // received.
        if (request.cmd == cmdEraseTime && frame.data.size() >= 4)
            request.eraseTime = std::max<std::int64_t>(request.eraseTime.value_or(INT64_MIN),
                                                       getLe32Signed(frame.data.data()));
    }
}

std::uint32_t FuzzedDevice::poll(std::uint8_t* data) {
    // Each poll moves the fake clock by pollTime, the only way time passes while waiting.
    clock_.advance(pollTime);
    ++operationPolls_;
    ++stepPolls_;
    ++requestPolls_;
    // The cancel fires once at the chosen poll, before the budget checks, so that poll still
    // counts.
    if (operationPolls_ == cancelAtPoll_ && cancel) {
        cancelled = true;
        cancel();
    }
    if (operationPolls_ > pollBudget_)
        fail("%s: %lld polls, more than the %lld its bounds allow", operation_,
             static_cast<long long>(operationPolls_), static_cast<long long>(pollBudget_));
    if (stepPolls_ > stepBound_) {
        const char* what = requests.empty() ? "no request" : nameOf(requests.back().cmd);
        fail("%s: %lld polls after the %s, more than its bound of %lld", operation_,
             static_cast<long long>(stepPolls_), what, static_cast<long long>(stepBound_));
    }
    // Only the front packet is checked, so packets behind one not yet due wait too.
    if (pending_.empty() || pending_.front().dueAtPoll > requestPolls_) return 0;
    const std::vector<std::uint8_t> packet = std::move(pending_.front().packet);
    pending_.pop_front();
    // Packets longer than usbPacketSize are cut, and delivered sees only the bytes actually handed
    // to the reader.
    const std::size_t count = std::min<std::size_t>(packet.size(), usbPacketSize);
    if (count > 0) std::memcpy(data, packet.data(), count);
    delivered(std::vector<std::uint8_t>(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(count)));
    return static_cast<std::uint32_t>(count);
}

}  // namespace Corvel::Fuzzing
