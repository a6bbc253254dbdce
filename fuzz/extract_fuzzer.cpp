// Reply packets from the fuzz input into Protocole::extract, one read each: an accepted reply must be a
// whole frame of its packet, and a packet that starts with a whole frame must be accepted.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "link/protocole.h"
#include "reply_frames.h"

namespace Corvel::Fuzzing {
namespace {

struct Packet {
    std::vector<std::uint8_t> bytes;  // at most usbPacketSize
    std::uint32_t claimed = 0;        // the count the library reports, which may exceed what it stored
    std::int32_t status = usbOk;
};

// Hands out the scripted packets, one per read; an empty script reads as nothing.
class ScriptedLibrary final : public UsbLibrary {
public:
    explicit ScriptedLibrary(std::deque<Packet>& packets) : packets_(packets) {}

    bool OpenDevices(std::int32_t, bool) override { return true; }
    std::vector<std::string> GetDeviceTable() const override { return {"fuzz:0"}; }
    std::int32_t ReadBinary(const std::string&, std::uint8_t* data, std::uint32_t& count) override {
        count = 0;
        if (packets_.empty()) return usbOk;
        const Packet packet = std::move(packets_.front());
        packets_.pop_front();
        std::copy(packet.bytes.begin(), packet.bytes.end(), data);
        count = packet.claimed;
        return packet.status;
    }
    std::int32_t WriteBinary(const std::string&, const std::uint8_t*, std::int32_t) override { return usbOk; }
    std::string lastError() const override { return {}; }

private:
    std::deque<Packet>& packets_;
};

bool sameReply(const Protocole& protocole, const ReplyFrame& frame) {
    return protocole.command == frame.command && protocole.dataSize == frame.size &&
           std::equal(frame.data.begin(), frame.data.end(), protocole.data.get());
}

}  // namespace
}  // namespace Corvel::Fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Corvel;
    using namespace Corvel::Fuzzing;
    FuzzedDataProvider input(data, size);
    std::deque<Packet> packets;
    Protocole protocole(std::make_unique<ScriptedLibrary>(packets));
    if (protocole.error) fail("the scripted link did not open");

    while (input.remaining_bytes() > 0) {
        const std::uint8_t head = input.ConsumeIntegral<std::uint8_t>();
        Packet packet;
        packet.bytes = input.ConsumeBytes<std::uint8_t>(std::min<std::size_t>(head & 0x7F, usbPacketSize));
        packet.claimed = static_cast<std::uint32_t>(packet.bytes.size());
        if ((head & 0x7F) > usbPacketSize) {
            // A library that reports more than a packet tests the link's cut at one packet.
            packet.bytes.resize(usbPacketSize);
            packet.claimed = head & 0x7F;
        }
        packet.status = (head & 0x80) != 0 ? usbReadError : usbOk;
        const std::vector<std::uint8_t> delivered = packet.bytes;
        packets.push_back(std::move(packet));

        protocole.commandReady = false;
        protocole.extract();
        const std::vector<ReplyFrame> frames = wholeReplyFrames(delivered.data(), delivered.size());
        if (protocole.commandReady) {
            if (protocole.dataSize > static_cast<std::int32_t>(usbPacketSize - 8))
                fail("accepted a reply of %d data bytes from one packet", protocole.dataSize);
            const bool whole = std::any_of(frames.begin(), frames.end(), [&](const ReplyFrame& frame) {
                return sameReply(protocole, frame);
            });
            if (!whole)
                fail("accepted a reply that is no whole frame of its %zu-byte packet", delivered.size());
        }
        if (!frames.empty() && frames.front().start == 0) {
            if (!protocole.commandReady) fail("missed the whole frame that starts the packet");
            if (!sameReply(protocole, frames.front()))
                fail("took another reply than the frame that starts the packet");
        }
    }
    return 0;
}
