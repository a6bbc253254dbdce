/*
 * Turns the raw traffic of the link into timestamped hex lines. Host writes pile up in pending_,
 * and flushSent cuts them into update-mode requests and framed requests, judging each frame's end
 * marker and checksum; a packet read from the device is decoded on its own as one reply.
 * TracingUsbLibrary forwards every call to the library it wraps and hands written and read bytes
 * to the trace. The mutex serialises sent and received, so lines from two threads never interleave
 * and pending_ is touched by one thread at a time.
 */
#include "tools/frame_trace.h"

#include <cstring>
#include <string>

#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "platform/system/little_endian.h"

namespace Corvel {
namespace {

// A declared payload above this is treated as bytes that cannot start a frame, so a stray size
// field does not make flushSent wait for bytes that never come.
constexpr std::int32_t maxTracedPayload = 65536;

// The switch compares the word as signed 16 bits, as the command constants are compared; an
// unknown word prints as "0x" and four upper-case hex digits.
std::string requestName(std::uint16_t word) {
    switch (static_cast<std::int16_t>(word)) {
        case cmdLinkTest:
            return "TD link-test";
        case cmdEraseTime:
            return "FT erase-time";
        case cmdEraseAll:
            return "FA erase";
        case cmdProgram:
            return "FP program";
        case cmdVerify:
            return "FV verify";
        case cmdFinish:
            return "FE finish";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%04X", word);
            return text;
        }
    }
}

// Any byte other than the ack or error marker prints as two upper-case hex digits.
std::string replyName(std::uint8_t byte) {
    if (byte == static_cast<std::uint8_t>(replyAck)) return "'!' ack";
    if (byte == static_cast<std::uint8_t>(replyError)) return "'E' error";
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

}  // namespace

FrameTrace::FrameTrace(std::FILE* out) : out_(out), start_(std::chrono::steady_clock::now()) {}

// A line is the elapsed milliseconds to three decimals in ten columns, the direction, the
// description, a bar, then each byte in hex; the flush puts each line on the stream as it happens.
void FrameTrace::line(const char* direction, const std::string& what, const std::uint8_t* bytes,
                      std::size_t count) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(out_, "%10.3f ms %s %s |", ms, direction, what.c_str());
    for (std::size_t i = 0; i < count; ++i) std::fprintf(out_, " %02X", bytes[i]);
    std::fputc('\n', out_);
    std::fflush(out_);
}

// Runs with the mutex held; it cuts whole items from the front until pending_ is empty or holds
// only the start of a frame.
void FrameTrace::flushSent() {
    for (;;) {
        if (pending_.empty()) return;
        // The update-mode request is a fixed byte sequence, so it is matched and cut before any
        // frame parsing is tried.
        if (pending_.size() >= updateModeRequestSize &&
            std::memcmp(pending_.data(), updateModeRequest, updateModeRequestSize) == 0) {
            line("->", "update-mode request", pending_.data(), updateModeRequestSize);
            pending_.erase(pending_.begin(),
                           pending_.begin() + static_cast<std::ptrdiff_t>(updateModeRequestSize));
            continue;
        }
        const bool sizeKnown = pending_.size() >= requestHeaderSize;
        // The signed size sits at offset 3, after the start byte and the two-byte command word;
        // until the header is complete, declared stays 0 so only the start byte is judged.
        const std::int32_t declared = sizeKnown ? getLe32Signed(&pending_[3]) : 0;
        // Bytes that cannot begin a frame of ours are shown as they are, rather than held without end.
        if (pending_[0] != frameStart || declared > maxTracedPayload) {
            line("->", "bytes outside a frame", pending_.data(), pending_.size());
            pending_.clear();
            return;
        }
        // A start byte with an incomplete header stays in pending_ for the next write.
        if (!sizeKnown) return;
        const std::int32_t size = declared;
        // A negative size counts as no payload, so a frame is never shorter than requestOverhead;
        // a size of 10 needs 10 + requestOverhead bytes before it is printed.
        const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
        const std::size_t total = n + requestOverhead;
        if (pending_.size() < total) return;
        // The last two bytes are the end marker and a checksum over every byte before it; a bad
        // frame is still printed and removed, so the next frame can be parsed.
        const bool good = pending_[total - 2] == frameEnd &&
                          pending_[total - 1] == frameChecksum(pending_.data(), total - 1);
        // The command word is little-endian, low byte first at offset 1.
        const std::string what = requestName(static_cast<std::uint16_t>(pending_[1] | pending_[2] << 8)) +
                                 " size " + std::to_string(size) + (good ? " checksum ok" : " checksum BAD");
        line("->", what, pending_.data(), total);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(total));
    }
}

void FrameTrace::sent(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), bytes, bytes + count);
    flushSent();
}

// Each packet counts as one reply: nothing is buffered across reads.
void FrameTrace::received(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (count < replyOverhead || bytes[0] != frameStart) {
        line("<-", "packet without a whole frame", bytes, count);
        return;
    }
    // In a reply the size follows the start byte and the reply byte, at offset 2.
    const std::int32_t size = getLe32Signed(&bytes[2]);
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
    const std::size_t total = n + replyOverhead;
    // When the declared size runs past the packet the checksum is not read and the reply shows as
    // BAD; the whole packet is printed either way.
    const bool whole = total <= count;
    const bool good =
        whole && bytes[total - 2] == frameEnd && bytes[total - 1] == frameChecksum(bytes, total - 1);
    line("<-",
         replyName(bytes[1]) + " size " + std::to_string(size) + (good ? " checksum ok" : " checksum BAD"),
         bytes, count);
}

TracingUsbLibrary::TracingUsbLibrary(std::unique_ptr<UsbLibrary> inner, FrameTrace& trace)
    : inner_(std::move(inner)), trace_(trace) {}

bool TracingUsbLibrary::OpenDevices(std::int32_t flags, bool exclusive) {
    return inner_->OpenDevices(flags, exclusive);
}

std::vector<std::string> TracingUsbLibrary::GetDeviceTable() const {
    return inner_->GetDeviceTable();
}

// A read is traced whenever bytes came back, whatever its status.
std::int32_t TracingUsbLibrary::ReadBinary(const std::string& key, std::uint8_t* data, std::uint32_t& count) {
    const std::int32_t status = inner_->ReadBinary(key, data, count);
    if (count > 0) trace_.received(data, count);
    return status;
}

std::int32_t TracingUsbLibrary::WriteBinary(const std::string& key, const std::uint8_t* data,
                                            std::int32_t count) {
    // Only a write that succeeded with bytes feeds pending_, so a failed write never enters a
    // reassembled frame.
    const std::int32_t status = inner_->WriteBinary(key, data, count);
    if (status == usbOk && count > 0) trace_.sent(data, static_cast<std::size_t>(count));
    return status;
}

std::string TracingUsbLibrary::lastError() const {
    return inner_->lastError();
}

}  // namespace Corvel
