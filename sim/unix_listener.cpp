/*
 * Provides the Unix-socket listener: listenUnix binds a SOCK_SEQPACKET socket and wraps it in
 * UnixListener, whose accept wraps each new connection in a UnixStream. The socket keeps message
 * boundaries, so each recv is one host write and each send one device packet. The listener removes
 * its socket file when destroyed.
 */
#include "sim/unix_listener.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/simlink/unix_socket_address.h"
#include "sim/request_parser.h"

namespace Corvel {
namespace {

class UnixStream final : public SimStream {
public:
    explicit UnixStream(int fd) : fd_(fd) {}
    ~UnixStream() override { ::close(fd_); }
    UnixStream(const UnixStream&) = delete;
    UnixStream& operator=(const UnixStream&) = delete;

    int fd() const override { return fd_; }

    // Drains every waiting message: EAGAIN or EINTR leaves the connection open, a recv of 0 is the
    // host closing, and any other error ends the stream.
    bool receive(const Message& message) override {
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            if (got <= 0) return false;
            message(buffer_.data(), static_cast<std::size_t>(got));
        }
    }

    // MSG_NOSIGNAL keeps a host that has gone from raising SIGPIPE here; the result is not looked
    // at and nothing is kept back, so backlogged() stays false.
    void send(const std::vector<std::uint8_t>& packet) override {
        ::send(fd_, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }

private:
    int fd_;
    // Sized past the largest request payload so a whole host message fits one recv; a longer
    // seqpacket message would be cut short.
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(RequestParser::maxPayload + 64);
};

class UnixListener final : public SimListener {
public:
    UnixListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~UnixListener() override {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;

    int fd() const override { return fd_; }
    std::unique_ptr<SimStream> accept() override {
        // Null when no connection is waiting or accept fails; the new socket is non-blocking, as
        // receive and send expect.
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        return fd >= 0 ? std::make_unique<UnixStream>(fd) : nullptr;
    }
    std::string entry() const override { return path_; }

private:
    int fd_;
    std::string path_;
};

}  // namespace

std::unique_ptr<SimListener> listenUnix(const std::string& path, std::string& error) {
    // The socket is made under a neighbouring name and renamed once it listens, so that its path
    // appearing means it takes connections.
    const std::string staging = path + "~";
    sockaddr_un address;
    // Both names must fit a socket address; the second call leaves `address` holding the staging
    // name, which is the one bound.
    if (!unixSocketAddress(path, address) || !unixSocketAddress(staging, address)) {
        error = "socket path \"" + path + "\" is empty or too long";
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::unlink(staging.c_str());
    // rename replaces an old socket file at `path` in one step. errno is read into `error` before
    // unlink and close can change it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 || ::rename(staging.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(staging.c_str());
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return std::make_unique<UnixListener>(fd, path);
}

}  // namespace Corvel
