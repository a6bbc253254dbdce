#include "sim/sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>

#include "platform/unix_socket_address.h"

namespace Corvel {
namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
    Clock::time_point due;
    Outgoing outgoing;
};

struct Client {
    int fd;
    SimConnection connection;
    std::deque<Pending> queue;
};

}  // namespace

bool SimServer::start(const std::string& socketPath, std::string& error) {
    // The socket is made under a neighbouring name and renamed once it listens, so that its path
    // appearing means it takes connections.
    const std::string staging = socketPath + "~";
    sockaddr_un address;
    if (!unixSocketAddress(socketPath, address) || !unixSocketAddress(staging, address)) {
        error = "socket path \"" + socketPath + "\" is empty or too long";
        return false;
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::unlink(staging.c_str());
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::rename(staging.c_str(), socketPath.c_str()) != 0 ||
        ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = socketPath + ": " + std::strerror(errno);
        ::unlink(staging.c_str());
        stop();
        return false;
    }
    path_ = socketPath;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void SimServer::stop() {
    if (thread_.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFds_[1], &wake, 1);
        thread_.join();
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    for (int& fd : wakeFds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    listenFd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

void SimServer::serve() {
    std::list<Client> clients;
    std::vector<std::uint8_t> buffer(RequestParser::maxPayload + 64);
    for (;;) {
        const auto now = Clock::now();
        int timeoutMs = -1;
        for (const Client& client : clients) {
            if (client.queue.empty()) continue;
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(client.queue.front().due - now).count();
            const int ms = wait < 0 ? 0 : static_cast<int>(wait);
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
        std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Client& client : clients) fds.push_back({client.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
        // On a stop, what the hosts have sent already is still taken in, as the device would have.
        const bool stopping = fds[0].revents != 0;

        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) clients.push_back({fd, model_.connect(), {}});
        }

        std::size_t index = 2;
        for (auto it = clients.begin(); it != clients.end(); ++index) {
            Client& client = *it;
            bool closed = false;
            while (!closed && index < fds.size() && fds[index].revents) {
                const ssize_t got = ::recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
                if (got <= 0) {
                    closed = true;
                    break;
                }
                const auto arrived = Clock::now();
                for (Outgoing& out :
                     model_.receive(client.connection, buffer.data(), static_cast<std::size_t>(got)))
                    client.queue.push_back({arrived + out.delay, std::move(out)});
            }
            while (!closed && !client.queue.empty() && client.queue.front().due <= Clock::now()) {
                Outgoing& out = client.queue.front().outgoing;
                if (out.close) {
                    closed = true;
                    break;
                }
                // A host that stopped reading loses the reply, as it would on the wire.
                ::send(client.fd, out.packet.data(), out.packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                client.queue.pop_front();
            }
            if (closed) {
                // Logged first, so that the line is out by the time the host sees the end.
                model_.disconnect(client.connection);
                ::close(client.fd);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
        if (stopping) break;
    }
    for (Client& client : clients) {
        model_.disconnect(client.connection);
        ::close(client.fd);
    }
}

}  // namespace Corvel
