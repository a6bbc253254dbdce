/*
 * Implements a device channel over any StreamSocket, keeping framing and timeouts apart from the
 * socket calls. Reads feed received bytes to a MessageReader and return one whole message at a
 * time. Writes frame the message and push it through send until all of it is out or
 * usbWriteTimeoutMs passes. A failure that leaves the stream position unknown sets broken_, after
 * which every read and write returns usbDeviceGone. lastError holds the latest failure, prefixed
 * with the channel name.
 */
#include "platform/simlink/framed_stream.h"

#include <chrono>
#include <cstring>

#include "platform/simlink/message_reader.h"
#include "platform/channel/usb_library.h"

namespace Corvel {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 and only a passed deadline gives 0.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

class FramedChannel final : public DeviceChannel {
public:
    FramedChannel(std::unique_ptr<StreamSocket> socket, std::string name)
        : socket_(std::move(socket)), name_(std::move(name)) {}

    // `data` must hold usbPacketSize bytes, the longest message reader_ accepts. Returns usbOk
    // with count 0 when nothing whole arrives in time.
    std::int32_t read(std::uint8_t* data, std::uint32_t& count, int timeoutMs) override {
        count = 0;
        if (broken_) return usbDeviceGone;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::span<const std::uint8_t> message;
            // Messages already buffered are handed out before the socket is waited on, so one
            // receive can serve several reads.
            switch (reader_.next(message)) {
                case MessageReader::Next::message:
                    std::memcpy(data, message.data(), message.size());
                    count = static_cast<std::uint32_t>(message.size());
                    return usbOk;
                case MessageReader::Next::tooLong:
                    // A refused message leaves the stream unreadable past it, so the channel is
                    // marked gone.
                    return gone("a message of " + std::to_string(reader_.announced()) +
                                " bytes is longer than " + std::to_string(usbPacketSize));
                case MessageReader::Next::none:
                    break;
            }
            // Nothing whole within the time: what part of a message came stays for the next read.
            if (!socket_->waitReadable(millisecondsUntil(deadline))) return usbOk;
            std::uint8_t bytes[512];
            // After a failed wait, which reports readable, this call is the one that reports the
            // error.
            const StreamSocket::Io got = socket_->receive(bytes, sizeof bytes);
            switch (got.result) {
                case StreamSocket::Result::done:
                    // The loop goes back to next(), which may now find a whole message.
                    reader_.feed(bytes, got.count);
                    break;
                case StreamSocket::Result::wouldBlock:
                    // A wakeup that brought no data ends the read at the deadline rather than
                    // looping on.
                    if (millisecondsUntil(deadline) == 0) return usbOk;
                    break;
                case StreamSocket::Result::closed:
                    return gone(reader_.partial() ? "the simulator closed the connection in the middle of a message"
                                                  : "the simulator closed the connection");
                case StreamSocket::Result::reset:
                    return gone("the simulator reset the connection");
                case StreamSocket::Result::failed:
                    return fail(usbReadError, "receive: " + got.error);
            }
        }
    }

    // All of the message must go out. `done` tracks how far the framed bytes have been sent across
    // partial sends.
    std::int32_t write(const std::uint8_t* data, std::size_t count) override {
        if (broken_) return usbDeviceGone;
        if (count > maxMessageLength)
            return fail(usbShortWrite, "a write of " + std::to_string(count) + " bytes is longer than one message");
        // One deadline covers the whole message, not each send.
        const std::vector<std::uint8_t> wire = frameMessage(data, count);
        const auto deadline = Clock::now() + std::chrono::milliseconds(usbWriteTimeoutMs);
        std::size_t done = 0;
        while (done < wire.size()) {
            const StreamSocket::Io sent = socket_->send(wire.data() + done, wire.size() - done);
            switch (sent.result) {
                case StreamSocket::Result::done:
                    done += sent.count;
                    continue;
                case StreamSocket::Result::closed:
                // Both end the stream, since the simulator can no longer take the rest of the
                // message.
                case StreamSocket::Result::reset:
                    return gone("the simulator closed the connection");
                case StreamSocket::Result::failed:
                    return fail(usbShortWrite, "send: " + sent.error);
                case StreamSocket::Result::wouldBlock:
                    break;
            }
            if (millisecondsUntil(deadline) == 0) {
                // Part of a message on the wire leaves the simulator unable to find the next one.
                broken_ = done > 0;
                return fail(usbWriteTimeout, "the simulator does not take the bytes");
            }
            // The wait result is not checked: the next send reports whether bytes can go.
            socket_->waitWritable(millisecondsUntil(deadline));
        }
        return usbOk;
    }

    const std::string& lastError() const override { return error_; }

private:
    // Error text is "name: what". The status is returned so callers can report and record in one
    // step.
    std::int32_t fail(std::int32_t status, const std::string& what) {
        error_ = name_ + ": " + what;
        return status;
    }
    // The stream cannot be followed any further: every later call reports the device gone.
    std::int32_t gone(const std::string& what) {
        broken_ = true;
        return fail(usbDeviceGone, what);
    }

    std::unique_ptr<StreamSocket> socket_;
    std::string name_;
    std::string error_;
    MessageReader reader_{usbPacketSize};
    bool broken_ = false;
};

}  // namespace

// The channel owns the socket from here on.
std::unique_ptr<DeviceChannel> makeFramedChannel(std::unique_ptr<StreamSocket> socket, std::string name) {
    return std::make_unique<FramedChannel>(std::move(socket), std::move(name));
}

}  // namespace Corvel
