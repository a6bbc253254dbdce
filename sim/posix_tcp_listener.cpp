/*
 * Serves the simulator over TCP. listenTcp binds a listening socket, TcpListener accepts host
 * connections from it, and each TcpStream carries the messages of one connection. All sockets are
 * non-blocking, so receive, flush and accept only move what the socket takes at once and never
 * wait. Each object owns its descriptor and closes it on destruction, which is why copying is
 * deleted. MessageReader cuts incoming bytes into messages, and frameMessage wraps each outgoing
 * packet.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/simlink/message_reader.h"
#include "sim/tcp_listener.h"

namespace Corvel {
namespace {

class TcpStream final : public SimStream {
public:
    explicit TcpStream(int fd) : fd_(fd) {}
    ~TcpStream() override { ::close(fd_); }
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    int fd() const override { return fd_; }

    // Drains the socket in 4096-byte reads until it would block, handing each whole message to the
    // callback as soon as it is complete. A message split across reads waits in reader_. Returns
    // false when the host has closed (recv returns 0), on a hard error, or on a message longer
    // than maxMessageLength.
    bool receive(const Message& message) override {
        std::uint8_t bytes[4096];
        for (;;) {
            const ssize_t got = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
            // EINTR also returns true, leaving any remaining data for a later call.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
            if (got <= 0) return false;
            reader_.feed(bytes, static_cast<std::size_t>(got));
            std::span<const std::uint8_t> whole;
            for (;;) {
                const MessageReader::Next next = reader_.next(whole);
                if (next == MessageReader::Next::tooLong) return false;
                if (next == MessageReader::Next::none) break;
                message(whole.data(), whole.size());
            }
        }
    }

    // Flushing first lets an earlier partial message finish, so that the new one can be queued.
    void send(const std::vector<std::uint8_t>& packet) override {
        flush();
        // A message can only follow a whole one: while a part waits, the host has stopped reading.
        if (!unsent_.empty()) return;
        unsent_ = frameMessage(packet.data(), packet.size());
        flush();
    }

    bool backlogged() const override { return !unsent_.empty(); }

    void flush() override {
        if (unsent_.empty()) return;
        // MSG_NOSIGNAL keeps a send to a closed host from raising SIGPIPE. After a partial send,
        // the tail stays in unsent_ for the next flush.
        const ssize_t sent = ::send(fd_, unsent_.data(), unsent_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) unsent_.erase(unsent_.begin(), unsent_.begin() + sent);
        // The host is gone: receive() will say so.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) unsent_.clear();
    }

private:
    int fd_;
    MessageReader reader_{maxMessageLength};
    std::vector<std::uint8_t> unsent_;
};

class TcpListener final : public SimListener {
public:
    TcpListener(int fd, std::string entry) : fd_(fd), entry_(std::move(entry)) {}
    ~TcpListener() override { ::close(fd_); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int fd() const override { return fd_; }
    std::unique_ptr<SimStream> accept() override {
        // Non-blocking like the listener, so with no pending connection this returns nullptr
        // instead of waiting.
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return nullptr;
        // TCP_NODELAY sends each small reply at once instead of holding it back to be combined
        // with later data.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return std::make_unique<TcpStream>(fd);
    }
    std::string entry() const override { return entry_; }

private:
    int fd_;
    std::string entry_;
};

}  // namespace

std::unique_ptr<SimListener> listenTcp(const std::string& address, std::string& error) {
    const std::size_t colon = address.rfind(':');
    const std::string host =
        colon == std::string::npos || colon == 0 ? "127.0.0.1" : address.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoul(port) > 0xFFFF) {
        error = "\"" + address + "\" is not HOST:PORT";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); status != 0) {
        error = host + ": " + ::gai_strerror(status);
        return nullptr;
    }
    // Remains EADDRNOTAVAIL only when getaddrinfo returned no address to try. Otherwise it holds
    // the errno of the last failed attempt.
    int err = EADDRNOTAVAIL;
    for (const addrinfo* at = found; at; at = at->ai_next) {
        const int fd =
            ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        // SO_REUSEADDR lets a restarted simulator bind a port whose earlier connections are still
        // in TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        // The first address that binds and listens is used. getsockname reads back the bound port,
        // so a request for port 0 is named by the port the kernel chose.
        if (::bind(fd, at->ai_addr, at->ai_addrlen) == 0 && ::listen(fd, 16) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
            char service[NI_MAXSERV];
            ::getnameinfo(reinterpret_cast<const sockaddr*>(&bound), length, nullptr, 0, service,
                          sizeof service, NI_NUMERICSERV);
            ::freeaddrinfo(found);
            return std::make_unique<TcpListener>(fd, "tcp:" + host + ":" + service);
        }
        err = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    error = address + ": " + std::strerror(err);
    return nullptr;
}

}  // namespace Corvel
