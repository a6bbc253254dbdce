/*
 * Provides the POSIX side of the simulator TCP link. PosixSocket maps non-blocking recv, send and
 * poll onto StreamSocket results. openTcpChannel connects to a host and port and wraps the socket
 * with makeFramedChannel. Addresses from getaddrinfo are tried in order, each connect bounded by
 * usbWriteTimeoutMs, and the first that connects and accepts TCP_NODELAY is used.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/simlink/framed_stream.h"
#include "platform/simlink/tcp_channel.h"
#include "platform/channel/usb_library.h"

namespace Corvel {
namespace {

class PosixSocket final : public StreamSocket {
public:
    explicit PosixSocket(int fd) : fd_(fd) {}
    ~PosixSocket() override { ::close(fd_); }
    PosixSocket(const PosixSocket&) = delete;
    PosixSocket& operator=(const PosixSocket&) = delete;

    bool waitReadable(int timeoutMs) override { return wait(POLLIN, timeoutMs); }
    bool waitWritable(int timeoutMs) override { return wait(POLLOUT, timeoutMs); }

    Io receive(std::uint8_t* data, std::size_t size) override {
        const ssize_t got = ::recv(fd_, data, size, MSG_DONTWAIT);
        if (got > 0) return {Result::done, static_cast<std::size_t>(got), {}};
        // recv returning 0 means the peer closed the connection in an orderly way.
        if (got == 0) return {Result::closed, 0, {}};
        return failure(errno);
    }

    Io send(const std::uint8_t* data, std::size_t size) override {
        const ssize_t sent = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) return {Result::done, static_cast<std::size_t>(sent), {}};
        // A send that moved nothing is treated like a full buffer, so the caller waits and tries
        // again.
        if (sent == 0) return {Result::wouldBlock, 0, {}};
        // Broken pipe and not-connected both mean the simulator is gone.
        if (errno == EPIPE || errno == ENOTCONN) return {Result::closed, 0, {}};
        return failure(errno);
    }

private:
    bool wait(short events, int timeoutMs) {
        pollfd p{fd_, events, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        return ready != 0;  // a failed poll (EINTR among them) lets the next call find out
    }
    // Would-block and interrupt become wouldBlock, so the caller retries within its deadline. A
    // reset becomes reset. Anything else carries the strerror text.
    static Io failure(int err) {
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return {Result::wouldBlock, 0, {}};
        if (err == ECONNRESET) return {Result::reset, 0, {}};
        return {Result::failed, 0, std::strerror(err)};
    }

    int fd_;
};

// Connects `fd` without blocking for longer than the write timeout; 0 or the errno of the failure.
int connectWithin(int fd, const addrinfo& address) {
    // A non-blocking connect usually returns EINPROGRESS, and SO_ERROR holds the outcome once the
    // socket is writable. A timeout or failed poll leaves ETIMEDOUT.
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
        // Failing to set TCP_NODELAY counts as a failed address, and the next one is tried.
        if (err == 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) err = errno;
        if (err == 0) {
            ::freeaddrinfo(found);
            // The PosixSocket owns the descriptor from here and closes it.
            return makeFramedChannel(std::make_unique<PosixSocket>(fd), name);
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    error = name + ": " + std::strerror(err);
    return nullptr;
}

}  // namespace Corvel
