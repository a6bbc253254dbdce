/*
 * Tests Protocole against a fake USB library whose shared script records every write and hands out
 * scripted read packets. On the sending side, send must emit a whole request frame in one write,
 * and sendHuge must split it into header, 64-byte payload chunks and trailer while still sending
 * the same bytes as encodeRequest. On the receiving side, each extract call reads one packet and
 * parses it. Command and dataSize are filled from a header even when the frame is then rejected,
 * so only commandReady tells a frame was accepted.
 */
#include "link/protocole.h"

#include <gtest/gtest.h>

#include <numeric>

#include "fake_usb_library.h"
#include "link/frame_codec.h"
#include "link/protocol_words.h"

namespace Corvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Testing::FakeUsbLibrary;
using Testing::FakeUsbScript;

// The script is shared with the fake library, so a test can load packets before a call and inspect
// the writes after it.
struct Link {
    std::shared_ptr<FakeUsbScript> script = std::make_shared<FakeUsbScript>();
    Protocole protocole{std::make_unique<FakeUsbLibrary>(script)};
};

// The bytes run 0, 1, 2 and so on, wrapping after 255 because they are uint8_t.
Bytes counting(std::size_t n) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

TEST(Protocole, SendWritesWholeFramesInOneWrite) {
    struct Case {
        const char* name;
        std::int16_t cmd;
        Bytes payload;
        Bytes expected;  // empty: only the length and framing are checked
    };
    // A request frame is the start byte, two command bytes, a four-byte little-endian length, the
    // payload, the end byte and a checksum. That is 9 bytes around the payload.
    const Case cases[] = {
        {"link test", cmdLinkTest, {}, {0x2A, 0x54, 0x44, 0, 0, 0, 0, 0x2B, 0xED}},
        {"finish", cmdFinish, {0x03}, {0x2A, 0x46, 0x45, 0x01, 0, 0, 0, 0x03, 0x2B, 0xE4}},
        {"verify of 100 bytes", cmdVerify, counting(108), {}},
    };
    for (const auto& c : cases) {
        Link link;
        link.protocole.send(c.cmd, static_cast<std::int32_t>(c.payload.size()),
                            c.payload.empty() ? nullptr : c.payload.data());
        ASSERT_EQ(link.script->writes.size(), 1u) << c.name;
        const Bytes& frame = link.script->writes[0];
        EXPECT_EQ(frame.size(), c.payload.size() + 9) << c.name;
        if (!c.expected.empty()) {
            EXPECT_EQ(frame, c.expected) << c.name;
        }
        // This also holds the case with no expected bytes to the codec, so send and encodeRequest
        // must agree byte for byte.
        EXPECT_EQ(frame, encodeRequest(c.cmd, c.payload.data(), static_cast<std::int32_t>(c.payload.size())));
    }

    Link link;
    // The download request is a plain text line ending in a carriage return, not a framed command.
    link.protocole.sendDownload();
    ASSERT_EQ(link.script->writes.size(), 1u);
    EXPECT_EQ(link.script->writes[0],
              (Bytes{'F', 'I', 'R', 'M', 'W', 'A', 'R', 'E', 'U', 'P', 'D', 'A', 'T', 'E', 0x0D}));
}

TEST(Protocole, SendHugeSplitsWritesButSendsTheSameBytes) {
    using Sizes = std::vector<std::size_t>;
    // For 4008 bytes the payload splits into 62 chunks of 64 (3968 bytes) plus a 40-byte tail,
    // between the 7-byte header write and the 2-byte trailer.
    Sizes full{7};
    for (int i = 0; i < 62; ++i) full.push_back(64);
    full.push_back(40);
    full.push_back(2);
    // With 0 bytes there is no payload write at all. With 65 bytes, one byte spills into a chunk
    // of its own.
    const std::pair<std::size_t, Sizes> cases[] = {
        {0, {7, 2}},
        {64, {7, 64, 2}},
        {65, {7, 64, 1, 2}},
        {4008, full},
    };
    for (const auto& [n, splits] : cases) {
        Link link;
        const Bytes payload = counting(n);
        EXPECT_EQ(link.protocole.sendHuge(cmdProgram, static_cast<std::int32_t>(n), payload.data()), 0);
        Sizes sizes;
        for (const auto& w : link.script->writes) sizes.push_back(w.size());
        EXPECT_EQ(sizes, splits) << n;
        // Joined together, the split writes must still equal the single-frame encoding.
        EXPECT_EQ(link.script->written(),
                  encodeRequest(cmdProgram, payload.data(), static_cast<std::int32_t>(n)))
            << n;
    }
}

TEST(Protocole, SendHugeStopsAtTheFirstFailedWrite) {
    // Failing write 1 is the header. Failing write 3 is the second payload chunk of the 200 bytes.
    // In both cases no write is attempted after the failing one, and its status is returned.
    for (int failing : {1, 3}) {
        Link link;
        link.script->failWrite = failing;
        link.script->failStatus = usbWriteTimeout;
        const Bytes payload = counting(200);
        EXPECT_EQ(link.protocole.sendHuge(cmdProgram, 200, payload.data()), usbWriteTimeout);
        EXPECT_EQ(link.script->writes.size(), static_cast<std::size_t>(failing)) << failing;
    }
}

TEST(Protocole, ExtractParsesReplyPackets) {
    // The ack carries four data bytes, so dataSize becomes 4 and data holds them.
    const Bytes eraseTime = encodeReply(replyAck, Bytes{0xC4, 0x09, 0, 0}.data(), 4);
    Bytes negative{0x2A, 0x21, 0xFF, 0xFF, 0xFF, 0xFF, 0x2B};
    // The checksum is computed rather than written out, so this case tests only how a size of -1
    // is handled.
    negative.push_back(frameChecksum(negative.data(), negative.size()));
    // The stray end byte in the noise must not confuse the search for the start byte.
    Bytes afterNoise = {0x00, 0x13, 0x2B};
    afterNoise.insert(afterNoise.end(), {0x2A, 0x21, 0, 0, 0, 0, 0x2B, 0x76});
    // A second start byte after a complete frame is ignored.
    Bytes trailing = {0x2A, 0x21, 0, 0, 0, 0, 0x2B, 0x76, 0x2A, 0x45};
    struct Case {
        const char* name;
        Bytes packet;
        bool ready;
        std::int8_t command;
        std::int32_t size;
    };
    // A rejected frame can still leave command and dataSize set. "Size beyond the packet" reports
    // 16 from its header while commandReady stays false.
    const Case cases[] = {
        {"ack", {0x2A, 0x21, 0, 0, 0, 0, 0x2B, 0x76}, true, replyAck, 0},
        {"error", {0x2A, 0x45, 0, 0, 0, 0, 0x2B, 0x9A}, true, replyError, 0},
        {"wrong checksum", {0x2A, 0x21, 0, 0, 0, 0, 0x2B, 0x77}, false, replyAck, 0},
        {"wrong end byte", {0x2A, 0x21, 0, 0, 0, 0, 0x2C, 0x77}, false, replyAck, 0},
        {"erase time", eraseTime, true, replyAck, 4},
        {"negative size carries no data", negative, true, replyAck, -1},
        {"noise before the start byte", afterNoise, true, replyAck, 0},
        {"bytes after the frame", trailing, true, replyAck, 0},
        {"frame cut by the packet end", {0x2A, 0x21, 0, 0}, false, replyAck, 0},
        {"size beyond the packet", {0x2A, 0x21, 0x10, 0, 0, 0, 1, 2, 0x2B, 0}, false, replyAck, 16},
    };
    for (const auto& c : cases) {
        Link link;
        link.script->packets = {c.packet};
        link.protocole.extract();
        EXPECT_EQ(link.protocole.commandReady, c.ready) << c.name;
        EXPECT_EQ(link.protocole.command, c.command) << c.name;
        EXPECT_EQ(link.protocole.dataSize, c.size) << c.name;
    }

    // The payload is copied into the data buffer, checked here against the four bytes sent.
    Link link;
    link.script->packets = {eraseTime};
    link.protocole.extract();
    EXPECT_EQ(Bytes(link.protocole.data.get(), link.protocole.data.get() + 4), (Bytes{0xC4, 0x09, 0, 0}));
}

// The script yields an error frame, an empty packet, and then one frame split over two packets,
// consumed by four extract calls in order.
TEST(Protocole, EmptyReadChangesNothingAndFramesNeverSpanPackets) {
    Link link;
    link.script->packets = {
        {0x2A, 0x45, 0, 0, 0, 0, 0x2B, 0x9A}, {}, {0x2A, 0x21, 0x01}, {0, 0, 0, 0x2B, 0x4D}};
    link.protocole.extract();
    ASSERT_TRUE(link.protocole.commandReady);
    link.protocole.extract();  // nothing arrived
    EXPECT_TRUE(link.protocole.commandReady);
    EXPECT_EQ(link.protocole.command, replyError);
    EXPECT_EQ(link.protocole.dataSize, 0);

    // The flag is cleared by hand because extract never clears it.
    link.protocole.commandReady = false;
    link.protocole.extract();
    link.protocole.extract();  // the rest of a frame cut off by its packet is not taken for one
    EXPECT_FALSE(link.protocole.commandReady);
}

}  // namespace
}  // namespace Corvel
