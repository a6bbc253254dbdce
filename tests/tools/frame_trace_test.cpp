/*
 * Checks that FrameTrace gathers the pieces written to the link into whole frames and writes one
 * line per frame or leftover packet. Each line gives the direction, the kind, the size, the
 * checksum verdict and the raw bytes. The traced helper runs a lambda of traffic against a trace
 * over a temporary file and returns the text with each line's timing cut off.
 */
#include "tools/frame_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "link/frame_codec.h"
#include "link/protocol_words.h"

namespace Corvel {
namespace {

std::string traced(const std::function<void(FrameTrace&)>& traffic) {
    std::FILE* out = std::tmpfile();
    FrameTrace trace(out);
    traffic(trace);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    // Times differ run to run: keep what follows them.
    std::string lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // Each line keeps only what follows its first " ms " marker, plus a newline; every line
        // the trace writes is taken to carry that marker.
        lines += text.substr(text.find(" ms ", at) + 4, end - text.find(" ms ", at) - 4) + "\n";
        at = end + 1;
    }
    return lines;
}

TEST(FrameTrace, GathersSplitWritesIntoFramesAndJudgesChecksums) {
    const std::vector<std::uint8_t> piece = encodePiece(0x10, std::vector<std::uint8_t>(70, 0xAB).data(), 70);
    const auto program = encodeRequest(cmdProgram, piece.data(), static_cast<std::int32_t>(piece.size()));
    auto badReply = encodeReply(replyAck, nullptr, 0);
    // Flipping the low bit of the last byte leaves the frame whole but makes its checksum wrong,
    // so its line must say BAD.
    badReply.back() ^= 1;
    const std::string lines = traced([&](FrameTrace& trace) {
        trace.sent(reinterpret_cast<const std::uint8_t*>(updateModeRequest), updateModeRequestSize);
        // The four writes of 7, 64, size - 73 and 2 bytes add up to the whole request, so the
        // trace must join them into the single program line expected below.
        trace.sent(program.data(), 7);  // as sendHuge writes it
        trace.sent(program.data() + 7, 64);
        trace.sent(program.data() + 71, program.size() - 73);
        trace.sent(program.data() + program.size() - 2, 2);
        trace.received(badReply.data(), badReply.size());
        const std::uint8_t noise[] = {0x00, 0x13};
        // Two bytes that hold no whole frame are still reported, as a packet of their own.
        trace.received(noise, sizeof noise);
    });
    std::string expectedProgram = "-> FP program size 78 checksum ok |";
    for (std::uint8_t b : program) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        expectedProgram += hex;
    }
    EXPECT_EQ(lines, "-> update-mode request | 46 49 52 4D 57 41 52 45 55 50 44 41 54 45 0D\n" +
                         expectedProgram +
                         "\n<- '!' ack size 0 checksum BAD | 2A 21 00 00 00 00 2B 77\n"
                         "<- packet without a whole frame | 00 13\n");
}

}  // namespace
}  // namespace Corvel
