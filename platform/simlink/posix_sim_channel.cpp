/*
 * Implements a device channel over a SOCK_SEQPACKET Unix socket, which keeps message boundaries:
 * each recv is one packet and each send one message, with no added framing. openSimChannel builds
 * the address and connects without waiting longer than usbWriteTimeoutMs. It then hands the
 * descriptor to SimChannel, which closes it on destruction. Failures are kept as text for
 * lastError, prefixed "sim:<path>".
 */
#include "platform/simlink/sim_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/simlink/unix_socket_address.h"
#include "platform/channel/usb_library.h"

namespace Corvel {
namespace {

class SimChannel final : public DeviceChannel {
public:
    SimChannel(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~SimChannel() override { ::close(fd_); }
    SimChannel(const SimChannel&) = delete;
    SimChannel& operator=(const SimChannel&) = delete;

    std::int32_t read(std::uint8_t* data, std::uint32_t& count, int timeoutMs) override {
        count = 0;
        pollfd p{fd_, POLLIN, 0};
        // A timeout returns usbOk with count 0.
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0) return fail(usbReadError, "poll");
        if (ready == 0) return usbOk;
        std::uint8_t packet[usbPacketSize];
        // MSG_TRUNC makes recv return the packet's full length even when the buffer is smaller. A
        // 100-byte packet returns 100 and is refused below, its bytes past the buffer dropped.
        const ssize_t got = ::recv(fd_, packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
        if (got == 0) return fail(usbDeviceGone, "the simulator closed the connection");
        if (got < 0) {
            // Readable but empty, or interrupted: reported as nothing received.
            if (errno == EAGAIN || errno == EINTR) return usbOk;
            return fail(errno == ECONNRESET ? usbDeviceGone : usbReadError, "receive");
        }
        if (static_cast<std::size_t>(got) > sizeof packet) {
            return fail(usbReadError, "a packet of " + std::to_string(got) + " bytes is longer than 64");
        }
        std::memcpy(data, packet, static_cast<std::size_t>(got));
        count = static_cast<std::uint32_t>(got);
        return usbOk;
    }

    std::int32_t write(const std::uint8_t* data, std::size_t count) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(usbWriteTimeoutMs);
        for (;;) {
            // A send that takes only part of the message is reported as a short write, not
            // continued.
            const ssize_t sent = ::send(fd_, data, count, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent >= 0) {
                return static_cast<std::size_t>(sent) == count ? usbOk : fail(usbShortWrite, "short write");
            }
            if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) {
                return fail(usbDeviceGone, "the simulator closed the connection");
            }
            if (errno != EAGAIN && errno != EINTR) return fail(usbShortWrite, "send");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // An EAGAIN or EINTR keeps trying until usbWriteTimeoutMs has passed.
            if (left.count() <= 0) return fail(usbWriteTimeout, "the simulator does not take the bytes");
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
    }

    const std::string& lastError() const override { return error_; }

private:
    std::int32_t fail(std::int32_t status, const std::string& what) {
        // errno is saved first, since building the strings below may change it.
        const int err = errno;
        error_ = "sim:" + path_ + ": " + what;
        if (status == usbReadError || status == usbShortWrite)
            error_ += std::string(": ") + std::strerror(err);
        return status;
    }

    int fd_;
    std::string path_;
    std::string error_;
};

}  // namespace

std::unique_ptr<DeviceChannel> openSimChannel(const std::string& path, std::string& error) {
    sockaddr_un address;
    // unixSocketAddress decides whether `path` can be used as a socket address.
    if (!unixSocketAddress(path, address)) {
        error = "sim:" + path + ": not a usable socket path";
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = "sim:" + path + ": " + std::strerror(errno);
        return nullptr;
    }
    int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (result < 0 && (errno == EAGAIN || errno == EINPROGRESS)) {
        // A full backlog: wait for the simulator to accept, but never without bound.
        pollfd p{fd, POLLOUT, 0};
        int soError = ETIMEDOUT;
        socklen_t length = sizeof soError;
        if (::poll(&p, 1, usbWriteTimeoutMs) == 1) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        // Setting errno lets the shared error path below report either SO_ERROR or ETIMEDOUT.
        errno = soError;
        result = soError == 0 ? 0 : -1;
    }
    if (result < 0) {
        error = "sim:" + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SimChannel>(fd, path);
}

}  // namespace Corvel
