/*
 * Stands in for the USB device: the controller writes through ScriptedLibrary, whose bytes are
 * parsed into request frames, recorded, and answered as the test's script chooses, by handing them
 * to a simulated model, dropping them or replying directly. Answers wait in a queue and come out
 * one per read once their due poll is reached, while every read advances the fake clock, so the
 * controller's time-outs are measured in polls. Counters of writes, polls and links opened and
 * closed let tests fail one numbered write and check that each link is released.
 */
#include "scripted_device.h"

#include <algorithm>
#include <cstring>

#include "link/frame_codec.h"
#include "link/protocol_words.h"

namespace Corvel::Testing {
namespace {

class ScriptedLibrary final : public UsbLibrary {
public:
    explicit ScriptedLibrary(ScriptedDevice& device) : device_(device) {}
    ~ScriptedLibrary() override { ++device_.closedLinks; }
    ScriptedLibrary(const ScriptedLibrary&) = delete;
    ScriptedLibrary& operator=(const ScriptedLibrary&) = delete;
    bool OpenDevices(std::int32_t, bool) override { return device_.openResult; }
    std::vector<std::string> GetDeviceTable() const override { return {"scripted:0"}; }
    // Every read is one poll, which also moves the fake clock; count is 0 while no answer is due.
    std::int32_t ReadBinary(const std::string&, std::uint8_t* data, std::uint32_t& count) override {
        count = device_.poll(data);
        return usbOk;
    }
    std::int32_t WriteBinary(const std::string&, const std::uint8_t* data, std::int32_t count) override {
        // The write whose running number matches failWrite returns usbWriteTimeout and its bytes
        // never reach the device, so its request is neither recorded nor answered.
        if (++device_.writes == device_.failWrite) return usbWriteTimeout;
        device_.written(data, static_cast<std::size_t>(count));
        return usbOk;
    }
    std::string lastError() const override { return "scripted device unavailable"; }

private:
    ScriptedDevice& device_;
};

SimConfig modelConfig(std::size_t memorySize, bool checkProgram) {
    SimConfig config;
    config.memorySize = memorySize;
    config.checkProgram = checkProgram;
    // The erase time the model reports, the figure behind the tests' 2.5 seconds and maximum of
    // 2500.
    config.eraseMs = 2500;
    return config;
}

}  // namespace

ScriptedDevice::ScriptedDevice(FakeClock& fakeClock, std::size_t memorySize, bool checkProgram)
    : clock(fakeClock), model(modelConfig(memorySize, checkProgram)), connection_(model.connect()) {
    // The model receives the update-mode request on the device's own connection before any test
    // traffic.
    const std::string request = "FIRMWAREUPDATE\r";
    model.receive(connection_, reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
}

std::unique_ptr<UsbLibrary> ScriptedDevice::library() {
    // Counted per library handed out; the library's destructor adds to closedLinks.
    ++links;
    return std::make_unique<ScriptedLibrary>(*this);
}

int ScriptedDevice::count(std::int16_t cmd) const {
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [cmd](const RequestFrame& r) { return r.cmd == cmd; }));
}

void ScriptedDevice::written(const std::uint8_t* data, std::size_t size) {
    // recent_ keeps the last updateModeRequestSize characters written, so a request split across
    // writes is still seen.
    for (std::size_t i = 0; i < size; ++i) {
        recent_.push_back(static_cast<char>(data[i]));
        if (recent_.size() > updateModeRequestSize) recent_.erase(0, 1);
        if (recent_ == updateModeRequest) updateModeRequested = true;
        if (!hostStream_.push(data[i])) continue;
        const RequestFrame& request = hostStream_.frame();
        // The first request has no gap before it, so pollsPerRequest holds one entry fewer than
        // requests.
        if (!requests.empty()) pollsPerRequest.push_back(pollsSinceRequest_);
        requests.push_back(request);
        requestTimes.push_back(clock.micros);
        pollsSinceRequest_ = 0;
        // Answers still queued for an earlier request are discarded, so a late reply cannot answer
        // a newer request.
        pending_.clear();
        // The request is already in requests, so the count passed to the script includes it: 1 for
        // the first of its command.
        const Reaction reaction = script ? script(request, count(request.cmd)) : Reaction{};
        switch (reaction.kind) {
            case Reaction::Kind::model: {
                const auto frame = encodeRequest(request.cmd, request.payload.data(),
                                                 static_cast<std::int32_t>(request.payload.size()));
                // Every packet the model returns gets the same due poll.
                for (auto& out : model.receive(connection_, frame.data(), frame.size()))
                    pending_.push_back({reaction.onPoll, std::move(out.packet)});
                break;
            }
            case Reaction::Kind::drop:
                break;
            case Reaction::Kind::reply:
                pending_.push_back({reaction.onPoll, encodeReply(reaction.command, nullptr, 0)});
                break;
            case Reaction::Kind::packet:
                pending_.push_back({reaction.onPoll, reaction.packet});
                break;
        }
    }
}

std::uint32_t ScriptedDevice::poll(std::uint8_t* data) {
    ++pollsSinceRequest_;
    ++polls;
    clock.advance(pollTime);
    if (onPoll) onPoll();
    // Due polls count from the last request: a packet with dueAtPoll 300 comes out on the 300th
    // poll after it, and packets due together come out one per poll.
    if (pending_.empty() || pending_.front().dueAtPoll > pollsSinceRequest_) return 0;
    const std::vector<std::uint8_t> packet = std::move(pending_.front().packet);
    pending_.pop_front();
    // A packet longer than usbPacketSize is cut to that size and the rest is lost.
    const std::size_t n = std::min<std::size_t>(packet.size(), usbPacketSize);
    std::memcpy(data, packet.data(), n);
    return static_cast<std::uint32_t>(n);
}

}  // namespace Corvel::Testing
