/*
 * Tests the TCP DeviceChannel against a TcpPeer on loopback. Each message on the wire is a
 * two-byte little-endian length followed by that many bytes. For example, {5, 0} announces five
 * bytes, and 300 is sent as 0x2C, 0x01. A read returns at most one whole message and nothing for a
 * partial one. A length above one USB packet, or a connection lost mid-message, puts the channel
 * into a lasting device-gone state. Each write becomes exactly one length-prefixed message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/simlink/tcp_channel.h"
#include "platform/channel/usb_library.h"
#include "tcp_peer.h"

namespace Corvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Testing::TcpPeer;

Bytes join(const Bytes& first, const Bytes& second) {
    Bytes both(first.size() + second.size());
    std::copy(first.begin(), first.end(), both.begin());
    // The second part is placed directly after the first, at offset first.size().
    std::copy(second.begin(), second.end(), both.begin() + static_cast<std::ptrdiff_t>(first.size()));
    return both;
}

struct Read {
    std::int32_t status;
    Bytes packet;
};

// Reads into a buffer of exactly one packet, so that a write past it shows under the address sanitizer.
Read readOne(DeviceChannel& channel, int timeoutMs) {
    auto buffer = std::make_unique<std::uint8_t[]>(usbPacketSize);
    // The count starts nonzero, so an empty packet in the results shows that the read itself
    // reported zero bytes.
    std::uint32_t count = 99;
    const std::int32_t status = channel.read(buffer.get(), count, timeoutMs);
    return {status, Bytes(buffer.get(), buffer.get() + count)};
}

class TcpChannel : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp ends the test before its body runs, so no test uses an
        // unopened channel.
        ASSERT_TRUE(peer.listening());
        channel = peer.open();
        ASSERT_TRUE(channel);
    }

    TcpPeer peer;
    std::unique_ptr<DeviceChannel> channel;
};

TEST_F(TcpChannel, AMessageSplitAcrossSegmentsComesOutWholeOnTheReadAfterItsLastPart) {
    peer.send({5});
    // Short 20 ms timeouts are enough here, since the reads are expected to return nothing while
    // the message is incomplete.
    EXPECT_EQ(readOne(*channel, 20).packet, Bytes{});
    peer.send({0, 0xA1, 0xA2});
    EXPECT_EQ(readOne(*channel, 20).packet, Bytes{});
    // This segment completes the five-byte message and also starts the next one, whose second byte
    // arrives only with the later send.
    peer.send({0xA3, 0xA4, 0xA5, 2, 0, 0xB1});
    const Read whole = readOne(*channel, 2000);
    EXPECT_EQ(whole.status, usbOk);
    EXPECT_EQ(whole.packet, (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    peer.send({0xB2});
    EXPECT_EQ(readOne(*channel, 2000).packet, (Bytes{0xB1, 0xB2}));
}

TEST_F(TcpChannel, MessagesInOneSegmentAreReadOneByOne) {
    Bytes full(2 + usbPacketSize, 0x5A);
    // The second message is exactly one packet long, the largest length accepted.
    full[0] = static_cast<std::uint8_t>(usbPacketSize);
    full[1] = 0;
    peer.send(join({1, 0, 0x11}, full));
    EXPECT_EQ(readOne(*channel, 2000).packet, Bytes{0x11});
    // A timeout of 0 still returns a message already buffered from the earlier segment.
    EXPECT_EQ(readOne(*channel, 0).packet, Bytes(usbPacketSize, 0x5A));
}

TEST_F(TcpChannel, ALengthOverOnePacketIsTheDeviceGoneForGood) {
    // A length of usbPacketSize + 1, reported as "65 bytes", exceeds one packet.
    Bytes tooLong(2 + usbPacketSize + 1, 0x77);
    tooLong[0] = static_cast<std::uint8_t>(usbPacketSize + 1);
    tooLong[1] = 0;
    peer.send(tooLong);
    peer.send({1, 0, 0x11});
    const Read first = readOne(*channel, 2000);
    EXPECT_EQ(first.status, usbDeviceGone);
    EXPECT_EQ(first.packet, Bytes{});
    EXPECT_NE(channel->lastError().find("65 bytes"), std::string::npos) << channel->lastError();
    // The device-gone state persists: the valid message sent after it is never delivered, and
    // writes fail too.
    EXPECT_EQ(readOne(*channel, 0).status, usbDeviceGone);
    const std::uint8_t byte = 0;
    EXPECT_EQ(channel->write(&byte, 1), usbDeviceGone);
}

TEST_F(TcpChannel, AConnectionEndingMidMessageIsTheDeviceGone) {
    peer.send({10, 0, 1, 2, 3});
    peer.hangUp();
    Read read{usbOk, {}};
    // Reads repeat up to 100 times at 20 ms, returning empty packets until the channel notices the
    // hang-up.
    for (int i = 0; i < 100 && (read = readOne(*channel, 20)).status == usbOk; ++i)
        EXPECT_EQ(read.packet, Bytes{});
    EXPECT_EQ(read.status, usbDeviceGone);
    EXPECT_NE(channel->lastError().find("in the middle of a message"), std::string::npos)
        << channel->lastError();
}

TEST_F(TcpChannel, EachWriteIsOneMessage) {
    const Bytes small = {0xFE, 0x01, 0x00};
    const Bytes large(300, 0x42);
    ASSERT_EQ(channel->write(small.data(), small.size()), usbOk);
    ASSERT_EQ(channel->write(large.data(), large.size()), usbOk);
    // The 3-byte write gets prefix {3, 0}, and the 300-byte write gets {0x2C, 0x01}, since 300 is
    // 0x012C.
    const Bytes expected = join({3, 0, 0xFE, 0x01, 0x00, 0x2C, 0x01}, large);
    EXPECT_EQ(peer.receive(expected.size()), expected);

    const Bytes tooLarge(0x10000, 0);
    // 0x10000 bytes cannot be expressed in the two-byte length, so the write is refused as short.
    EXPECT_EQ(channel->write(tooLarge.data(), tooLarge.size()), usbShortWrite);
    ASSERT_EQ(channel->write(small.data(), 1), usbOk);  // nothing of the refused write went out
    // Only the one-byte message arrives, which proves no part of the refused write reached the
    // peer.
    EXPECT_EQ(peer.receive(3), (Bytes{1, 0, 0xFE}));
}

TEST(TcpChannelOpen, NothingListeningMeansNoChannel) {
    std::uint16_t port = 0;
    {
        // The peer is destroyed at the end of this block, closing its listener, so the saved port
        // has nothing behind it.
        TcpPeer gone;
        port = gone.port();
    }
    std::string error;
    EXPECT_EQ(openTcpChannel("127.0.0.1", port, error), nullptr);
    // The reason is the system's own text: "Connection refused" on Linux.
    const std::string name = "sim:tcp:127.0.0.1:" + std::to_string(port) + ": ";
    // The error must start with the channel's key and colon, and must carry some text after it.
    EXPECT_EQ(error.rfind(name, 0), 0u) << error;
    EXPECT_GT(error.size(), name.size()) << error;
}

}  // namespace
}  // namespace Corvel
