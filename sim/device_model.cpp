/*
 * Simulates the device's side of the update link. Bytes from each connection are watched for the
 * update-mode request, then parsed into request frames and answered against an in-memory program
 * memory that follows flash rules. receive passes each byte to feedNormal or to the connection's
 * parser. handle counts each request and asks answer for the reply, then applyFault lets
 * configured and random faults drop, alter, delay or replace that reply. The memory, the counters
 * and the update-mode flag belong to the model and are shared by all connections under one mutex,
 * while each connection holds only its own parse state. connect, disconnect, receive, memory and
 * counters take the mutex, and the private methods run with it already held.
 */
#include "sim/device_model.h"

#include <algorithm>
#include <cstdio>

#include "link/frame_codec.h"
#include "link/protocol_words.h"
#include "platform/system/little_endian.h"

namespace Corvel {
namespace {

// Changes one reply in place for one fault action. Several faults can meet the same request and
// are applied in turn, so a later action overrides an earlier one. For example, a drop followed by
// an error still sends an error, because error and close set send back to true, while a drop after
// them silences the reply again.
void applyAction(FaultAction action, int delayMs, std::int8_t& command, Outgoing& reply, bool& send) {
    switch (action) {
        case FaultAction::drop:
            send = false;
            break;
        case FaultAction::corrupt:
            // Bumping the last byte makes the host see a damaged reply. An empty packet, as after
            // close or a silent finish, is left alone.
            if (!reply.packet.empty())
                reply.packet.back() = static_cast<std::uint8_t>(reply.packet.back() + 1);
            break;
        case FaultAction::error:
            // The command byte is kept in step so that handle's log reports the replaced reply as
            // an error.
            reply.packet = encodeReply(replyError, nullptr, 0);
            command = replyError;
            send = true;
            break;
        case FaultAction::delay:
            // Delays add up: two delay faults of 100 and 200 ms on one request hold the reply back
            // 300 ms on top of replyDelay.
            reply.delay += std::chrono::milliseconds(delayMs);
            break;
        case FaultAction::close:
            // An empty packet with close set tells the receiver to end the connection instead of
            // writing anything. send is forced on so that this Outgoing is still returned.
            reply.packet.clear();
            reply.close = true;
            send = true;
            break;
    }
}

}  // namespace

// Memory starts all zero, not erased. With checkProgram on, a program request that sets any bit is
// therefore refused until an erase has filled memory with 0xFF.
DeviceModel::DeviceModel(SimConfig config) : config_(std::move(config)), memory_(config_.memorySize, 0x00) {}

SimConnection DeviceModel::connect() {
    std::lock_guard lock(mutex_);
    SimConnection connection;
    // Pre-increment makes the first id 1, and because the count belongs to the model, ids stay
    // distinct across all connections.
    connection.id = ++counters_.connections;
    logConnection(connection, "opened");
    return connection;
}

void DeviceModel::disconnect(const SimConnection& connection) {
    std::lock_guard lock(mutex_);
    ++counters_.closedConnections;
    logConnection(connection, "closed");
}

// Runs with the mutex held, so lines from different threads do not interleave. The fixed buffer
// truncates an overlong line rather than overflowing.
void DeviceModel::logConnection(const SimConnection& connection, const char* what) const {
    if (!config_.log) return;
    char line[64];
    std::snprintf(line, sizeof line, "sim: connection %llu %s\n", static_cast<unsigned long long>(connection.id),
                  what);
    *config_.log << line << std::flush;
}

// Returns a copy taken under the lock, so a caller gets one consistent image even while requests
// are being served.
std::vector<std::uint8_t> DeviceModel::memory() const {
    std::lock_guard lock(mutex_);
    return memory_;
}

SimCounters DeviceModel::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

// Keeps a sliding window of the last updateModeRequestSize bytes, so the request is found however
// the writes split it and whatever bytes come before it. The flag it sets is model-wide, so one
// connection's switch puts every connection into frame mode. The parser is reset so that it starts
// clean at the next byte.
void DeviceModel::feedNormal(SimConnection& connection, std::uint8_t byte) {
    connection.recent.push_back(static_cast<char>(byte));
    if (connection.recent.size() > updateModeRequestSize) connection.recent.erase(0, 1);
    if (connection.recent == updateModeRequest) {
        counters_.updateMode = true;
        connection.recent.clear();
        connection.parser.reset();
        if (config_.log) *config_.log << "sim: update mode\n" << std::flush;
    }
}

std::vector<Outgoing> DeviceModel::receive(SimConnection& connection, const std::uint8_t* bytes,
                                           std::size_t count) {
    std::lock_guard lock(mutex_);
    std::vector<Outgoing> out;
    for (std::size_t i = 0; i < count; ++i) {
        // The mode is checked per byte. Bytes that follow the update-mode request in the same
        // write are already parsed as frames, and bytes after a finish in the same write go back
        // to the normal-mode watch.
        if (!counters_.updateMode) {
            feedNormal(connection, bytes[i]);
            continue;
        }
        // The parser counts its own drops, and comparing the count before and after each byte
        // copies them into the model's counters.
        const std::uint64_t badBefore = connection.parser.badFrames();
        if (connection.parser.push(bytes[i])) handle(connection.parser.frame(), out);
        if (connection.parser.badFrames() != badBefore) {
            ++counters_.badFrames;
            if (config_.log) *config_.log << "sim: bad frame dropped\n";
        }
    }
    return out;
}

// Reads the header of a program or verify payload, a 32-bit address and a signed 32-bit length,
// and requires the length to equal exactly the number of bytes that follow. The byte offset is
// twice the address: address 0x100 with 16 data bytes gives offset 0x200 and length 16, which fits
// when memory holds at least 0x210 bytes. The last test avoids computing offset plus length.
bool DeviceModel::pieceFits(const std::vector<std::uint8_t>& payload, std::size_t& offset,
                            std::size_t& length) const {
    if (payload.size() < pieceHeaderSize) return false;
    const std::uint64_t address = getLe32(&payload[0]);
    const std::int32_t declared = getLe32Signed(&payload[4]);
    if (declared < 0 || static_cast<std::size_t>(declared) != payload.size() - pieceHeaderSize) return false;
    offset = static_cast<std::size_t>(address * 2);
    length = static_cast<std::size_t>(declared);
    return offset <= memory_.size() && length <= memory_.size() - offset;
}

std::vector<std::uint8_t> DeviceModel::answer(const RequestFrame& frame, std::chrono::microseconds& delay,
                                              bool& reply) {
    const auto ack = [](const std::uint8_t* data = nullptr, std::int32_t size = 0) {
        return encodeReply(replyAck, data, size);
    };
    const auto error = [] { return encodeReply(replyError, nullptr, 0); };
    std::size_t offset = 0;
    std::size_t length = 0;
    switch (frame.cmd) {
        case cmdLinkTest:
            return ack();
        case cmdEraseTime: {
            std::uint8_t time[4];
            putLe32(time, static_cast<std::uint32_t>(config_.eraseMs));
            return ack(time, 4);
        }
        case cmdEraseAll:
            std::fill(memory_.begin(), memory_.end(), 0xFF);
            delay += std::chrono::milliseconds(std::max(config_.eraseMs, 0));
            return ack();
        case cmdProgram: {
            if (!pieceFits(frame.payload, offset, length)) return error();
            const std::uint8_t* bytes = &frame.payload[pieceHeaderSize];
            // Every byte is checked before any is written, so a refused piece leaves memory
            // untouched. Memory 0xF0 with new byte 0x30 passes, since 0xF0 & 0x30 is 0x30, while
            // new byte 0x0F fails, since 0xF0 & 0x0F is 0x00.
            if (config_.checkProgram)
                for (std::size_t i = 0; i < length; ++i)
                    if ((memory_[offset + i] & bytes[i]) != bytes[i]) return error();  // a bit not erased
            // Programming can only clear bits, whatever was asked.
            for (std::size_t i = 0; i < length; ++i) memory_[offset + i] &= bytes[i];
            return ack();
        }
        case cmdVerify:
            if (!pieceFits(frame.payload, offset, length)) return error();
            // pieceFits has already kept the compared range inside memory.
            return std::equal(frame.payload.begin() + pieceHeaderSize, frame.payload.end(),
                              memory_.begin() + static_cast<std::ptrdiff_t>(offset))
                       ? ack()
                       : error();
        case cmdFinish:
            // Only a one-byte finishCode payload leaves update mode, and it does so for the whole
            // model. Any other finish payload is refused and the mode stays on.
            if (frame.payload.size() == 1 && frame.payload[0] == finishCode) {
                counters_.updateMode = false;
                ++counters_.finishedUpdates;
                reply = false;
                return {};
            }
            return error();
        default:
            return error();
    }
}

// A configured fault with a command counts only requests of that command, and one without a
// command counts all requests. For example, program:3:error meets the third program request, and
// 3:error meets the third request of any kind. Matching faults are applied in configuration order,
// then at most one random fault, which is drawn from the total request number.
bool DeviceModel::applyFault(std::int16_t cmd, std::uint64_t total, std::uint64_t ofCommand,
                             std::int8_t& command, Outgoing& reply, bool& send) const {
    bool met = false;
    for (const Fault& fault : config_.faults) {
        const std::uint64_t number = fault.cmd ? ofCommand : total;
        if ((fault.cmd && *fault.cmd != cmd) || number != static_cast<std::uint64_t>(fault.number)) continue;
        applyAction(fault.action, fault.delayMs, command, reply, send);
        met = true;
    }
    if (const auto action = randomFault(config_.randomFaults, total, cmd)) {
        applyAction(*action, 0, command, reply, send);
        met = true;
    }
    return met;
}

void DeviceModel::handle(const RequestFrame& frame, std::vector<Outgoing>& out) {
    // Both counts are bumped before answering, which makes them 1-based as Fault.number expects.
    // Unknown commands are counted too.
    const std::uint64_t total = ++counters_.requests;
    const std::uint64_t ofCommand = ++counters_.byCommand[frame.cmd];
    Outgoing reply;
    reply.delay = config_.replyDelay;
    bool send = true;
    reply.packet = answer(frame, reply.delay, send);
    // The reply's second byte is read as its command so that the log can tell an error from an
    // ack. A packet shorter than two bytes, such as the empty one from a silent finish, counts as
    // 0.
    std::int8_t command = reply.packet.size() > 1 ? static_cast<std::int8_t>(reply.packet[1]) : 0;
    // Kept so that the log can tell a corrupted reply from the one answer produced.
    const std::vector<std::uint8_t> answered = reply.packet;
    if (applyFault(frame.cmd, total, ofCommand, command, reply, send)) ++counters_.faultedRequests;
    // The first case that applies names the outcome: close, then no reply, then an error reply,
    // then a changed packet. A delayed ack still logs as ack.
    if (config_.log) {
        char line[160];
        std::snprintf(line, sizeof line, "sim: #%llu %s size %zu -> %s\n",
                      static_cast<unsigned long long>(total), commandName(frame.cmd).c_str(),
                      frame.payload.size(),
                      reply.close                ? "close"
                      : !send                    ? "no reply"
                      : command != replyAck      ? "error"
                      : reply.packet != answered ? "corrupt"
                                                 : "ack");
        *config_.log << line << std::flush;
    }
    // A finish without faults, or a dropped reply, produces nothing, so out can hold fewer replies
    // than there were frames.
    if (send) out.push_back(std::move(reply));
}

}  // namespace Corvel
