/*
 * Implements a device channel over a TCP connection to a simulator. Each write is framed by
 * frameMessage and sent in pieces until all of it is out or usbWriteTimeoutMs passes. Received
 * bytes collect in a MessageReader, which hands back one whole message per read. openTcpChannel
 * resolves the host, tries each address with a bounded non-blocking connect, turns on TCP_NODELAY
 * and wraps the first socket that works. Once broken_ is set, every later read and write returns
 * usbDeviceGone, and lastError keeps the text of the latest failure.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/message_reader.h"
#include "platform/tcp_channel.h"
#include "platform/usb_library.h"

namespace Corvel {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 rather than 0, and only a deadline already passed gives 0.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

class TcpChannel final : public DeviceChannel {
public:
    TcpChannel(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~TcpChannel() override { ::close(fd_); }
    TcpChannel(const TcpChannel&) = delete;
    TcpChannel& operator=(const TcpChannel&) = delete;

    // `data` must hold usbPacketSize bytes, because reader_ refuses longer messages. Returns usbOk
    // with count 0 when nothing whole arrives within timeoutMs.
    std::int32_t read(std::uint8_t* data, std::uint32_t& count, int timeoutMs) override {
        count = 0;
        if (broken_) return usbDeviceGone;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::span<const std::uint8_t> message;
            // A message left in the buffer by an earlier recv is returned before waiting, so one
            // recv carrying several messages serves several reads.
            switch (reader_.next(message)) {
                case MessageReader::Next::message:
                    std::memcpy(data, message.data(), message.size());
                    count = static_cast<std::uint32_t>(message.size());
                    return usbOk;
                case MessageReader::Next::tooLong:
                    // The stream cannot be followed past a message it refuses, so the channel
                    // stops here.
                    return gone("a message of " + std::to_string(reader_.announced()) +
                                " bytes is longer than " + std::to_string(usbPacketSize));
                case MessageReader::Next::none:
                    break;
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
            // An interrupted poll retries with the time left to the same deadline.
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return fail(usbReadError, "poll", errno);
            // Nothing whole within the time: what part of a message came stays for the next read.
            if (ready == 0) return usbOk;
            std::uint8_t bytes[512];
            // Reading nothing here (EAGAIN, EINTR) loops back to poll instead of ending the read.
            const ssize_t got = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got == 0) {
                return gone(reader_.partial()
                                ? "the simulator closed the connection in the middle of a message"
                                : "the simulator closed the connection");
            }
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                if (errno == ECONNRESET) return gone("the simulator reset the connection");
                return fail(usbReadError, "receive", errno);
            }
            // The loop goes back to next(), which may now find a whole message.
            reader_.feed(bytes, static_cast<std::size_t>(got));
        }
    }

    // All of the message goes out or none of it counts. `done` advances over partial sends until
    // the framed bytes are all sent.
    std::int32_t write(const std::uint8_t* data, std::size_t count) override {
        if (broken_) return usbDeviceGone;
        // A length above maxMessageLength cannot be announced by one frame.
        if (count > maxMessageLength) {
            return fail(usbShortWrite,
                        "a write of " + std::to_string(count) + " bytes is longer than one message", 0);
        }
        const std::vector<std::uint8_t> wire = frameMessage(data, count);
        // One deadline covers the whole message, not each send.
        const auto deadline = Clock::now() + std::chrono::milliseconds(usbWriteTimeoutMs);
        std::size_t done = 0;
        while (done < wire.size()) {
            const ssize_t sent =
                ::send(fd_, wire.data() + done, wire.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0) {
                done += static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN))
                return gone("the simulator closed the connection");
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return fail(usbShortWrite, "send", errno);
            // Reached only when send would block or was interrupted. With done == 0 the stream is
            // still at a message boundary, so a later write may try again.
            if (millisecondsUntil(deadline) == 0) {
                // Part of a message on the wire leaves the simulator unable to find the next one.
                broken_ = done > 0;
                return fail(usbWriteTimeout, "the simulator does not take the bytes", 0);
            }
            // The poll result is not checked: the next send reports what state the socket is in.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, millisecondsUntil(deadline));
        }
        return usbOk;
    }

    const std::string& lastError() const override { return error_; }

private:
    // Error text is "name: what", with ": <strerror>" added when err is not 0. Callers pass 0 when
    // there is no system reason.
    std::int32_t fail(std::int32_t status, const std::string& what, int err) {
        error_ = name_ + ": " + what;
        if (err != 0) error_ += std::string(": ") + std::strerror(err);
        return status;
    }
    // The stream cannot be followed any further: every later call reports the device gone.
    std::int32_t gone(const std::string& what) {
        broken_ = true;
        return fail(usbDeviceGone, what, 0);
    }

    int fd_;
    std::string name_;
    std::string error_;
    // Limits incoming messages to usbPacketSize, the size a read's buffer must hold.
    MessageReader reader_{usbPacketSize};
    bool broken_ = false;
};

// Connects `fd` without blocking for longer than the write timeout; 0 or the errno of the failure.
int connectWithin(int fd, const addrinfo& address) {
    // A non-blocking connect usually returns EINPROGRESS. The socket becoming writable ends the
    // wait, and SO_ERROR holds the outcome. A timeout or failed poll leaves ETIMEDOUT.
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS && errno != EAGAIN) return errno;
    pollfd p{fd, POLLOUT, 0};
    int soError = ETIMEDOUT;
    socklen_t length = sizeof soError;
    if (::poll(&p, 1, usbWriteTimeoutMs) == 1) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
    return soError;
}

}  // namespace

std::unique_ptr<DeviceChannel> openTcpChannel(const std::string& host, std::uint16_t port,
                                              std::string& error) {
    const std::string name = "sim:tcp:" + host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, so no service name lookup is done.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        status != 0) {
        error = name + ": " + ::gai_strerror(status);
        return nullptr;
    }
    // Each failed attempt overwrites this, so the error reported is that of the last address
    // tried.
    int err = ECONNREFUSED;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                address->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        err = connectWithin(fd, *address);
        const int on = 1;
        // Failing to set TCP_NODELAY counts as a failed address; the socket is closed and the next
        // address is tried.
        if (err == 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) err = errno;
        if (err == 0) {
            ::freeaddrinfo(found);
            // The channel takes the descriptor and closes it in its destructor.
            return std::make_unique<TcpChannel>(fd, name);
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    error = name + ": " + std::strerror(err);
    return nullptr;
}

}  // namespace Corvel
