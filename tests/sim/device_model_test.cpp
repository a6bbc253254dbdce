/*
 * Exercises the simulated device. It ignores requests until the update-mode request arrives, even
 * when that request is split over several writes. It refuses programming that would set a bit or
 * run past memory, answers verify, drops bad frames and then resynchronises. It also injects
 * faults planned by request number or drawn at random from a seed, and logs connections and
 * requests. The Model fixture owns one DeviceModel and its connection; make() replaces both
 * whenever a test needs another configuration.
 */
#include "sim/device_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "platform/system/little_endian.h"

namespace Corvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

class Model : public ::testing::Test {
protected:
    // Writes raw bytes on the fixture's connection. The result is whatever the device sends back,
    // where each Outgoing carries a packet, a delay before it and a close flag.
    std::vector<Outgoing> send(const Bytes& bytes) {
        return device->receive(connection, bytes.data(), bytes.size());
    }
    std::vector<Outgoing> request(std::int16_t cmd, const Bytes& payload = {}) {
        return send(encodeRequest(cmd, payload.data(), static_cast<std::int32_t>(payload.size())));
    }
    // Builds a program or verify payload; addresses count 2-byte words, so piece(2, ...) lands at
    // memory byte 4.
    static Bytes piece(std::uint32_t address, const Bytes& bytes) {
        return encodePiece(address, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    // The reply code is packet byte 1. The function returns 0 when there is no reply, more than
    // one reply, or a packet shorter than 8 bytes.
    static std::int8_t replyOf(const std::vector<Outgoing>& out) {
        return out.size() == 1 && out[0].packet.size() >= 8 ? static_cast<std::int8_t>(out[0].packet[1]) : 0;
    }
    void enterUpdateMode() { send(Bytes(updateModeRequest, updateModeRequest + updateModeRequestSize)); }
    // Replaces the device and opens a fresh connection on it, because the old connection belongs
    // to the old device.
    void make(SimConfig config) {
        device = std::make_unique<DeviceModel>(std::move(config));
        connection = device->connect();
    }
    void SetUp() override {
        SimConfig config;
        config.memorySize = 64;
        // A nonzero erase time, so the EraseProgramVerifyFinish test can check both the time that
        // is reported and the delay on the erase reply.
        config.eraseMs = 1500;
        make(config);
    }

    std::unique_ptr<DeviceModel> device;
    SimConnection connection;
};

// The three writes together make up the update-mode request, and the mode turns on only when the
// last one arrives.
TEST_F(Model, AnswersOnlyAfterTheUpdateModeRequestEvenWhenSplit) {
    EXPECT_TRUE(request(cmdLinkTest).empty());
    send({'F', 'I', 'R', 'M', 'W'});
    send({'A', 'R', 'E', 'U', 'P', 'D', 'A', 'T'});
    EXPECT_FALSE(device->counters().updateMode);
    send({'E', '\r'});
    EXPECT_TRUE(device->counters().updateMode);
    const auto out = request(cmdLinkTest);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet, encodeReply(replyAck, nullptr, 0));
}

TEST_F(Model, EraseProgramVerifyFinish) {
    enterUpdateMode();
    EXPECT_EQ(replyOf(request(cmdProgram, piece(2, {0x12}))), replyError);  // not erased: bits would be set

    auto out = request(cmdEraseTime);
    ASSERT_EQ(out.size(), 1u);
    Bytes time(4);
    // The erase-time reply carries eraseMs, 1500, as 4 little-endian bytes.
    putLe32(time.data(), 1500);
    EXPECT_EQ(out[0].packet, encodeReply(replyAck, time.data(), 4));

    out = request(cmdEraseAll);
    EXPECT_EQ(replyOf(out), replyAck);
    EXPECT_EQ(out[0].delay, 1500ms);
    EXPECT_EQ(device->memory(), Bytes(64, 0xFF));

    struct Case {
        const char* name;
        Bytes payload;
        std::int8_t reply;
    };
    Bytes lying = piece(0, {1, 2});
    lying[4] = 3;
    // The cases run in order on the same memory. The word at address 2 goes from 0x12 to 0x02,
    // which clears only bit 4. Going from 0x02 to 0x03 would set bit 0 and is refused. Address 31
    // is bytes 62 and 63, the last of 64, so three bytes there overrun by one. The lying piece has
    // byte 4 changed to 3 while only two data bytes follow.
    const Case cases[] = {
        {"program word 2", piece(2, {0x12, 0x34, 0x56}), replyAck},
        {"program clearing more bits", piece(2, {0x02}), replyAck},
        {"program setting a cleared bit", piece(2, {0x03}), replyError},
        {"program past the end", piece(31, {1, 2, 3}), replyError},
        {"program with a lying length", lying, replyError},
        {"program the last word", piece(31, {0xA0, 0xB0}), replyAck},
        {"verify equal", piece(2, {0x02, 0x34, 0x56}), replyAck},
        {"verify different", piece(2, {0x12, 0x34}), replyError},
    };
    for (const auto& c : cases) {
        // A case whose name starts with "verify" is sent as a verify request; every other case is
        // sent as a program request.
        const std::int16_t cmd = std::string(c.name).rfind("verify", 0) == 0 ? cmdVerify : cmdProgram;
        EXPECT_EQ(replyOf(request(cmd, c.payload)), c.reply) << c.name;
    }
    const Bytes memory = device->memory();
    EXPECT_EQ(Bytes(memory.begin() + 4, memory.begin() + 7), (Bytes{0x02, 0x34, 0x56}));
    EXPECT_EQ(Bytes(memory.end() - 2, memory.end()), (Bytes{0xA0, 0xB0}));

    // The finishing request gets no reply, is counted and leaves update mode, so the link test
    // after it is ignored again.
    EXPECT_TRUE(request(cmdFinish, {finishCode}).empty());
    EXPECT_EQ(device->counters().finishedUpdates, 1u);
    EXPECT_FALSE(device->counters().updateMode);
    EXPECT_TRUE(request(cmdLinkTest).empty());
}

TEST_F(Model, FramesMaySpanWritesAndBadOnesGetNoReply) {
    enterUpdateMode();
    const Bytes frame = encodeRequest(cmdLinkTest, nullptr, 0);
    std::vector<Outgoing> out;
    // Feeding one byte per write checks that the reply appears only once the frame's last byte has
    // arrived.
    for (std::uint8_t b : frame) {
        auto part = send({b});
        out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_EQ(replyOf(out), replyAck);

    Bytes badSum = frame;
    // Flipping the low bit of the last byte, and overwriting byte 7 with 0x2C, each spoil one
    // valid frame.
    badSum.back() ^= 1;
    Bytes badEnd = frame;
    badEnd[7] = 0x2C;
    EXPECT_TRUE(send(badSum).empty());
    EXPECT_TRUE(send(badEnd).empty());
    EXPECT_EQ(device->counters().badFrames, 2u);
    EXPECT_EQ(replyOf(request(cmdLinkTest)), replyAck);  // and the stream resynchronises
}

TEST_F(Model, InjectsFaultsByRequestNumber) {
    SimConfig config;
    config.memorySize = 64;
    config.eraseMs = 0;
    config.replyDelay = 250us;
    // Request 5's fault has no command prefix and applies to whatever the fifth request is.
    for (const char* text : {"link:2:drop", "link:3:corrupt", "link:4:error", "5:delay=40", "link:6:close"}) {
        Fault fault;
        std::string error;
        ASSERT_TRUE(parseFault(text, fault, error)) << error;
        config.faults.push_back(fault);
    }
    make(config);
    enterUpdateMode();
    const Bytes ack = encodeReply(replyAck, nullptr, 0);

    auto out = request(cmdLinkTest);
    ASSERT_EQ(out.size(), 1u);
    // Request 1 has no fault and gets only the configured replyDelay.
    EXPECT_EQ(out[0].delay, 250us);
    EXPECT_TRUE(request(cmdLinkTest).empty());
    out = request(cmdLinkTest);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].packet.back(), ack.back());
    EXPECT_EQ(replyOf(request(cmdLinkTest)), replyError);
    out = request(cmdLinkTest);
    // A delay fault adds 40 ms to the 250 µs replyDelay, which gives 40,250 µs.
    EXPECT_EQ(out[0].delay, 40250us);
    out = request(cmdLinkTest);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].close);
    // Request 7 has no fault, and the closing fault on request 6 did not stop later answers.
    EXPECT_EQ(replyOf(request(cmdLinkTest)), replyAck);
}

// What the host heard for one request, told apart by the same request to a device without faults.
enum class Heard { answer, nothing, corrupt, refusal, closed };

// Classifies a request by the faulty device's output against the clean one's. No output on both
// sides counts as an answer, and a close flag wins over any packet. An error packet that the clean
// device did not send counts as a refusal; any other difference counts as corruption.
Heard compare(const std::vector<Outgoing>& got, const std::vector<Outgoing>& clean) {
    if (got.empty()) return clean.empty() ? Heard::answer : Heard::nothing;
    if (got[0].close) return Heard::closed;
    if (!clean.empty() && got[0].packet == clean[0].packet) return Heard::answer;
    return got[0].packet == encodeReply(replyError, nullptr, 0) ? Heard::refusal : Heard::corrupt;
}

// Sends a round of every answered command, `rounds` times, to a device with `faults` and to one without,
// and returns what was heard, request by request, with the command of each.
std::vector<std::pair<std::int16_t, Heard>> heardFrom(const RandomFaults& faults, int rounds) {
    SimConfig config;
    config.memorySize = 64;
    config.eraseMs = 0;
    // Both devices get this same configuration apart from the random faults, so any difference
    // comes from a fault.
    config.checkProgram = false;
    config.randomFaults = faults;
    DeviceModel faulty(config);
    config.randomFaults = {};
    DeviceModel clean(config);
    SimConnection a = faulty.connect();
    SimConnection b = clean.connect();
    const auto both = [&](const Bytes& bytes) {
        auto got = faulty.receive(a, bytes.data(), bytes.size());
        return std::pair{std::move(got), clean.receive(b, bytes.data(), bytes.size())};
    };
    both(Bytes(updateModeRequest, updateModeRequest + updateModeRequestSize));
    // Word address 4, that is memory bytes 8 and 9. The same piece is programmed and then verified
    // in every round.
    const Bytes piece = encodePiece(4, Bytes{0x5A, 0xA5}.data(), 2);
    const std::pair<std::int16_t, Bytes> round[] = {
        {cmdLinkTest, {}}, {cmdEraseTime, {}}, {cmdEraseAll, {}}, {cmdProgram, piece}, {cmdVerify, piece}};
    std::vector<std::pair<std::int16_t, Heard>> heard;
    for (int r = 0; r < rounds; ++r) {
        for (const auto& [cmd, payload] : round) {
            const auto [got, clean] =
                both(encodeRequest(cmd, payload.data(), static_cast<std::int32_t>(payload.size())));
            heard.emplace_back(cmd, compare(got, clean));
        }
    }
    EXPECT_EQ(faulty.memory(), clean.memory()) << "a fault changes the reply, never the deed";
    // Each request heard as anything but an answer must be exactly one faulted request in the
    // device's own count.
    EXPECT_EQ(faulty.counters().faultedRequests,
              static_cast<std::uint64_t>(std::count_if(
                  heard.begin(), heard.end(), [](const auto& h) { return h.second != Heard::answer; })));
    return heard;
}

TEST(RandomFaults, HitAboutTheirRateOfEveryCommandWithEveryActionAndRepeatFromTheSeed) {
    // Rate 0.1 with seed 7, over 1000 rounds of five commands.
    const auto heard = heardFrom(RandomFaults{0.1, 7, {}}, 1000);
    std::map<Heard, int> byAction;
    std::map<std::int16_t, int> byCommand;
    for (const auto& [cmd, what] : heard) {
        if (what == Heard::answer) continue;
        ++byAction[what];
        ++byCommand[cmd];
    }
    int faulted = 0;
    for (const auto& [what, n] : byAction) faulted += n;
    EXPECT_GT(faulted, 400);  // 5000 requests: about 500, and far fewer than 4 standard deviations off
    EXPECT_LT(faulted, 600);
    // Spread evenly, each of the four actions would get about 125 of the roughly 500 faults; 60
    // catches an action that is never chosen.
    for (Heard what : {Heard::nothing, Heard::corrupt, Heard::refusal, Heard::closed})
        EXPECT_GT(byAction[what], 60) << static_cast<int>(what);
    // Each command is sent 1000 times, so about 100 faults each is expected; 50 catches a command
    // that is skipped.
    for (std::int16_t cmd : {cmdLinkTest, cmdEraseTime, cmdEraseAll, cmdProgram, cmdVerify})
        EXPECT_GT(byCommand[cmd], 50) << commandName(cmd);

    // The same seed gives the same sequence, and another seed gives a different one.
    EXPECT_EQ(heardFrom(RandomFaults{0.1, 7, {}}, 1000), heard);
    EXPECT_NE(heardFrom(RandomFaults{0.1, 8, {}}, 1000), heard);
}

TEST(RandomFaults, ErrorsOnlyKeepsACommandsFaultsToRefusalsAndRateZeroToNone) {
    // Rate 1.0 faults every request. The command list in the last field makes every EraseAll fault
    // a refusal, while the other commands still get every kind of fault.
    const auto all = heardFrom(RandomFaults{1.0, 3, {cmdEraseAll}}, 200);
    std::map<Heard, int> linkHeard;
    for (const auto& [cmd, what] : all) {
        if (cmd == cmdEraseAll)
            EXPECT_EQ(what, Heard::refusal);
        else
            EXPECT_NE(what, Heard::answer) << commandName(cmd);
        if (cmd == cmdLinkTest) ++linkHeard[what];
    }
    // Over 200 link tests, all four actions occur.
    EXPECT_EQ(linkHeard.size(), 4u) << "the other commands still meet every action";

    for (const auto& [cmd, what] : heardFrom(RandomFaults{0.0, 3, {}}, 200))
        EXPECT_EQ(what, Heard::answer) << commandName(cmd);
}

// The word at address 1 (bytes 2 and 3) is first programmed to F0 0F. Writing 3C C3 over it is
// refused when checked, because 0x3C has bits that 0xF0 lacks. Unchecked, the result is the AND:
// F0&3C=30 and 0F&C3=03. Overruns and lying lengths are refused either way and leave memory
// unchanged.
TEST_F(Model, UncheckedProgramKeepsOnlyTheBitsFlashAllowsButStillRefusesMalformedPieces) {
    const Bytes programmed = [] {
        Bytes m(64, 0xFF);
        m[2] = 0xF0;
        m[3] = 0x0F;
        return m;
    }();
    Bytes anded = programmed;
    anded[2] = 0x30;
    anded[3] = 0x03;
    Bytes lying = piece(1, {1, 2});
    lying[4] = 3;
    struct Case {
        const char* name;
        bool checkProgram;
        Bytes payload;
        std::int8_t reply;
        Bytes memory;
    };
    const Case cases[] = {
        {"checked, bits to set", true, piece(1, {0x3C, 0xC3}), replyError, programmed},
        {"unchecked, bits to set", false, piece(1, {0x3C, 0xC3}), replyAck, anded},
        {"checked, past the end", true, piece(31, {1, 2, 3}), replyError, programmed},
        {"unchecked, past the end", false, piece(31, {1, 2, 3}), replyError, programmed},
        {"unchecked, lying length", false, lying, replyError, programmed},
    };
    for (const auto& c : cases) {
        SimConfig config;
        config.memorySize = 64;
        config.eraseMs = 0;
        config.checkProgram = c.checkProgram;
        // A fresh device per case, so no case sees another's memory.
        make(config);
        enterUpdateMode();
        request(cmdEraseAll);
        ASSERT_EQ(replyOf(request(cmdProgram, piece(1, {0xF0, 0x0F}))), replyAck) << c.name;
        EXPECT_EQ(replyOf(request(cmdProgram, c.payload)), c.reply) << c.name;
        EXPECT_EQ(device->memory(), c.memory) << c.name;
    }
}

// The log shows that request numbers and update mode carry over from connection 1 to connection 2.
// The second connection is answered without sending the update-mode request again.
TEST_F(Model, LogsConnectionsInOrderWithFramesAndCountsTheirEnds) {
    std::ostringstream log;
    SimConfig config;
    config.memorySize = 64;
    config.log = &log;
    make(config);
    enterUpdateMode();
    request(cmdLinkTest);
    SimConnection second = device->connect();
    device->disconnect(connection);
    const Bytes frame = encodeRequest(cmdLinkTest, nullptr, 0);
    EXPECT_EQ(replyOf(device->receive(second, frame.data(), frame.size())), replyAck);
    device->disconnect(second);
    EXPECT_EQ(log.str(),
              "sim: connection 1 opened\n"
              "sim: update mode\n"
              "sim: #1 link size 0 -> ack\n"
              "sim: connection 2 opened\n"
              "sim: connection 1 closed\n"
              "sim: #2 link size 0 -> ack\n"
              "sim: connection 2 closed\n");
    EXPECT_EQ(device->counters().connections, 2u);
    EXPECT_EQ(device->counters().closedConnections, 2u);
}

// Requests 1 to 5 each meet one action. The delay still logs as an ack, yet it counts as a faulted
// request like the other four.
TEST_F(Model, LogNamesEveryFaultTheHostHears) {
    std::ostringstream log;
    SimConfig config;
    config.memorySize = 64;
    config.log = &log;
    for (const char* text : {"1:corrupt", "2:drop", "3:error", "4:close", "5:delay=1"}) {
        Fault fault;
        std::string error;
        ASSERT_TRUE(parseFault(text, fault, error)) << error;
        config.faults.push_back(fault);
    }
    make(config);
    enterUpdateMode();
    for (int i = 0; i < 5; ++i) request(cmdLinkTest);
    EXPECT_EQ(log.str(),
              "sim: connection 1 opened\n"
              "sim: update mode\n"
              "sim: #1 link size 0 -> corrupt\n"
              "sim: #2 link size 0 -> no reply\n"
              "sim: #3 link size 0 -> error\n"
              "sim: #4 link size 0 -> close\n"
              "sim: #5 link size 0 -> ack\n");
    EXPECT_EQ(device->counters().faultedRequests, 5u);
}

TEST(FaultPlan, RejectsMalformedTexts) {
    // These texts are empty, a bare number, an unknown command prefix, request 0, an unknown
    // action, a delay with no value, and four fields.
    for (const char* text : {"", "3", "x:1:drop", "program:0:drop", "1:explode", "1:delay=", "a:b:c:d"}) {
        Fault fault;
        std::string error;
        EXPECT_FALSE(parseFault(text, fault, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace Corvel
