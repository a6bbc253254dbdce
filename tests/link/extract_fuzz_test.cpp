/*
 * Fuzzes the reply parser in Protocole with 20000 seeded random packets through a fake USB
 * library, each fed as the only packet of one extract call. Half the rounds are pure random bytes,
 * and a quarter of all rounds force a start byte at offset 0. The other half are valid encoded
 * replies with a few bytes flipped and sometimes cut short. Each verdict is checked against
 * frameAt and holdsFrame: an accepted packet must contain a checksummed frame somewhere, and a
 * rejected one must not hold a whole frame at offset 0.
 */
#include <gtest/gtest.h>

#include <random>

#include "fake_usb_library.h"
#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "link/protocole.h"
#include "platform/system/little_endian.h"

namespace Corvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// True when a whole reply frame with a matching checksum begins at `start`.
bool frameAt(const Bytes& packet, std::size_t start) {
    // The bounds test comes before any indexing, so a packet shorter than the fixed framing is
    // rejected without reading past its end.
    if (start + replyOverhead > packet.size() || packet[start] != frameStart) return false;
    // The data size is a signed little-endian 32-bit field two bytes into the header.
    const std::int32_t size = getLe32Signed(&packet[start + 2]);
    // A zero or negative size counts as no data, the same way extract treats a negative size.
    const std::size_t end = start + replyHeaderSize + (size > 0 ? static_cast<std::size_t>(size) : 0);
    // The checksum covers every byte from the start byte through the end byte. For an 8-byte empty
    // reply at 0, end is 6 and the checksum sums 7 bytes.
    return end + 2 <= packet.size() && packet[end] == frameEnd &&
           packet[end + 1] == frameChecksum(&packet[start], end + 1 - start);
}

// Tries every offset, so a frame after leading noise still counts as present.
bool holdsFrame(const Bytes& packet) {
    for (std::size_t start = 0; start < packet.size(); ++start)
        if (frameAt(packet, start)) return true;
    return false;
}

TEST(ExtractFuzz, RandomAndMutatedPacketsNeverFakeAFrame) {
    // The fixed seed makes any failing round reproducible by its number.
    std::mt19937 random(4810);
    const auto byte = [&] { return static_cast<std::uint8_t>(random() % 256); };
    auto script = std::make_shared<Testing::FakeUsbScript>();
    Protocole protocole(std::make_unique<Testing::FakeUsbLibrary>(script));
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes packet;
        if (round % 2 == 0) {
            packet.resize(random() % 65);
            for (auto& b : packet) b = byte();
            // Only every fourth round gets the start byte. Without it, almost no random packet
            // would reach the header checks.
            if (!packet.empty() && round % 4 == 0) packet[0] = frameStart;
        } else {
            Bytes data(random() % 57);
            for (auto& b : data) b = byte();
            // The data is at most 56 bytes, so with the 8 framing bytes the encoded reply fits in
            // one 64-byte packet.
            packet = encodeReply(static_cast<std::int8_t>(byte()), data.data(),
                                 static_cast<std::int32_t>(data.size()));
            for (int m = static_cast<int>(random() % 3); m > 0; --m)
                packet[random() % packet.size()] ^= 1 + byte() % 255;
            // The cut length ranges from 0 to the full size, so an empty packet is possible.
            if (random() % 4 == 0) packet.resize(random() % (packet.size() + 1));
        }
        // Extract only ever sets the flag, so it is cleared each round to see this round's verdict
        // alone.
        protocole.commandReady = false;
        script->packets = {packet};
        protocole.extract();
        if (protocole.commandReady) {
            ++found;
            ASSERT_TRUE(holdsFrame(packet)) << "round " << round;
            // No packet in this test exceeds 64 bytes, so 64 minus 8 framing bytes bounds any
            // accepted size at 56.
            ASSERT_LE(protocole.dataSize, 56);
        } else {
            ASSERT_FALSE(frameAt(packet, 0))
                << "round " << round << ": a whole frame at the start was missed";
        }
    }
    EXPECT_GT(found, 1000);  // the mutated half must exercise the accepting path too
}

}  // namespace
}  // namespace Corvel
