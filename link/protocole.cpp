/*
 * Builds request frames and writes them over the inherited USB link, and parses reply frames out
 * of single read packets. send encodes the whole frame in memory and writes it once. sendHuge
 * writes header, payload pieces and trailer one after another, carrying a running checksum, so the
 * payload is never copied. extract runs a byte-by-byte state machine kept in `state` that fills
 * command, dataSize and data, and sets commandReady only once the checksum byte matches.
 */
#include "link/protocole.h"

#include <cstring>

#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "platform/system/little_endian.h"

namespace Corvel {

// The reply buffer is allocated once at replyDataCapacity; extract rejects any dataSize above that
// bound before copying into it.
Protocole::Protocole() : data(std::make_unique<std::uint8_t[]>(replyDataCapacity)) {}

Protocole::Protocole(std::unique_ptr<UsbLibrary> library)
    : USBComm(std::move(library)), data(std::make_unique<std::uint8_t[]>(replyDataCapacity)) {}

std::int32_t Protocole::send(std::int16_t cmd, std::int32_t size, const std::uint8_t* payload) {
    const std::vector<std::uint8_t> frame = encodeRequest(cmd, payload, size);
    return write(frame.data(), static_cast<std::uint32_t>(frame.size()), nullptr);
}

std::int32_t Protocole::sendHuge(std::int16_t cmd, std::int32_t size, const std::uint8_t* payload) {
    std::uint8_t header[requestHeaderSize];
    header[0] = frameStart;
    putLe16(&header[1], static_cast<std::uint16_t>(cmd));
    putLe32(&header[3], static_cast<std::uint32_t>(size));
    // The sum starts over the header bytes and is carried through every written piece, so it
    // covers the same bytes that encodeRequest's frame would.
    std::uint8_t sum = frameChecksum(header, sizeof header);
    if (std::int32_t status = write(header, sizeof header, nullptr); status != 0) return status;

    const std::uint32_t n = size > 0 ? static_cast<std::uint32_t>(size) : 0;
    // Example: a size of 150 gives 2 full pieces of 64 bytes and a rest of 22.
    const std::uint32_t pieces = n / usbPacketSize;
    for (std::uint32_t p = 0; p < pieces; ++p) {
        const std::uint8_t* piece = payload + p * usbPacketSize;
        sum = frameChecksum(piece, usbPacketSize, sum);
        if (std::int32_t status = write(piece, usbPacketSize, nullptr); status != 0) return status;
    }
    const std::uint32_t rest = n - pieces * usbPacketSize;
    if (rest > 0) {
        const std::uint8_t* tail = payload + pieces * usbPacketSize;
        sum = frameChecksum(tail, rest, sum);
        if (std::int32_t status = write(tail, rest, nullptr); status != 0) return status;
    }
    // The end byte belongs to the sum, which is why the checksum byte is sum + frameEnd rather
    // than sum.
    const std::uint8_t trailer[2] = {frameEnd, static_cast<std::uint8_t>(sum + frameEnd)};
    return write(trailer, sizeof trailer, nullptr);
}

void Protocole::sendDownload() {
    write(reinterpret_cast<const std::uint8_t*>(updateModeRequest), updateModeRequestSize, nullptr);
}

void Protocole::extract() {
    std::uint8_t packet[usbPacketSize];
    std::uint32_t received = 0;
    read(packet, sizeof packet, &received);
    // Nothing arrived: command, dataSize, data and commandReady keep whatever they held.
    if (static_cast<std::int32_t>(received) <= 0) return;
    const std::size_t count = received;

    std::uint8_t sum = 0;
    std::size_t i = 0;
    bool found = false;
    // A rejected frame also clears a commandReady left set by an earlier call.
    const auto reject = [&] {
        commandReady = false;
        state = 0;
    };
    while (i < count && !found) {
        const std::uint8_t byte = packet[i];
        switch (state) {
            case 0:
                if (byte == frameStart) {
                    sum = byte;
                    state = 1;
                }
                ++i;
                break;
            case 1:
                command = static_cast<std::int8_t>(byte);
                sum = static_cast<std::uint8_t>(sum + byte);
                ++i;
                state = 2;
                break;
            case 2:
                // The 4 size bytes must all lie in this packet, or the frame is dropped.
                if (count - i < 4) {
                    i = count;  // the frame is cut off by the end of the packet
                    break;
                }
                dataSize = getLe32Signed(&packet[i]);
                sum = frameChecksum(&packet[i], 4, sum);
                i += 4;
                // A size of zero or less means no data; the previous contents of data stay in the
                // buffer.
                if (dataSize <= 0) {
                    state = 4;
                } else if (static_cast<std::size_t>(dataSize) > count - i ||
                           static_cast<std::size_t>(dataSize) > replyDataCapacity) {
                    // i is not advanced, so the scan for a start byte resumes at the first byte
                    // after the size field.
                    reject();
                } else {
                    state = 3;
                }
                break;
            case 3:
                // Data is copied before the checksum is known, so the buffer can hold bytes of a
                // frame that is later rejected.
                std::memcpy(data.get(), &packet[i], static_cast<std::size_t>(dataSize));
                sum = frameChecksum(&packet[i], static_cast<std::size_t>(dataSize), sum);
                i += static_cast<std::size_t>(dataSize);
                state = 4;
                break;
            case 4:
                if (byte != frameEnd) {
                    reject();  // the same byte is looked at again in state 0
                    break;
                }
                sum = static_cast<std::uint8_t>(sum + byte);
                ++i;
                state = 5;
                break;
            // State 5: the checksum byte must equal the running sum of start, command, size, data
            // and end bytes.
            default:
                if (byte != sum) {
                    reject();
                    break;
                }
                commandReady = true;
                found = true;
                state = 0;
                break;
        }
    }
    if (!found) state = 0;  // a frame never continues into the next packet
}

}  // namespace Corvel
