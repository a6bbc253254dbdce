/*
 * Runs a DeviceModel behind a listener on a thread of its own: serveOn opens a wake pipe and
 * starts serve, and stop writes one byte to that pipe and joins. serve is one poll loop over the
 * wake pipe, the listener and every client stream. Each client pairs its stream with a model
 * connection and a queue of replies with due times. Bytes a host sends go to the model, its
 * replies wait in the queue until due, and a reply marked close ends that client.
 */
#include "sim/sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>

#include "sim/tcp_listener.h"
#include "sim/unix_listener.h"

namespace Corvel {
namespace {

using Clock = std::chrono::steady_clock;

// A reply held until `due`, which is the moment its request was taken in plus the delay the model
// gave it.
struct Pending {
    Clock::time_point due;
    Outgoing outgoing;
};

// `connection` is the model's handle, taken by connect() at accept and given back by disconnect()
// when the client goes.
struct Client {
    std::unique_ptr<SimStream> stream;
    SimConnection connection;
    std::deque<Pending> queue;
};

}  // namespace

bool SimServer::start(const std::string& socketPath, std::string& error) {
    return serveOn(listenUnix(socketPath, error), error);
}

bool SimServer::startTcp(const std::string& address, std::string& error) {
    return serveOn(listenTcp(address, error), error);
}

// A null listener means listenUnix or listenTcp failed and already set `error`. The pipe's read
// end wakes serve's poll when stop writes to it.
bool SimServer::serveOn(std::unique_ptr<SimListener> listener, std::string& error) {
    if (!listener) return false;
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    listener_ = std::move(listener);
    entry_ = listener_->entry();
    thread_ = std::thread([this] { serve(); });
    return true;
}

// The byte wakes serve, which takes in waiting host data once more and ends; the join comes before
// the listener and pipe are closed because serve still uses them.
void SimServer::stop() {
    if (thread_.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFds_[1], &wake, 1);
        thread_.join();
    }
    listener_.reset();
    for (int& fd : wakeFds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    entry_.clear();
}

void SimServer::serve() {
    std::list<Client> clients;
    for (;;) {
        const auto now = Clock::now();
        // The timeout is the nearest due reply over all clients, rounded up so poll never wakes
        // early: due in 2.3 ms gives 3, overdue gives 0, and with nothing queued -1 waits on input
        // alone.
        int timeoutMs = -1;
        for (const Client& client : clients) {
            if (client.queue.empty()) continue;
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(client.queue.front().due - now).count();
            const int ms = wait < 0 ? 0 : static_cast<int>(wait);
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
        // fds[0] is the wake pipe, fds[1] the listener, and from index 2 the clients in list
        // order; POLLOUT is asked only while a stream holds an unsent part.
        std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}, {listener_->fd(), POLLIN, 0}};
        for (const Client& client : clients) {
            const short events = client.stream->backlogged() ? POLLIN | POLLOUT : POLLIN;
            fds.push_back({client.stream->fd(), events, 0});
        }
        // A signal interrupting poll just starts another round; any other failure ends serving.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
        // On a stop, what the hosts have sent already is still taken in, as the device would have.
        const bool stopping = fds[0].revents != 0;

        if (fds[1].revents & POLLIN) {
            if (auto stream = listener_->accept())
                clients.push_back({std::move(stream), model_.connect(), {}});
        }

        // A client accepted this round sits past the end of fds, so it gets no receive yet, only
        // the reply check.
        std::size_t index = 2;
        for (auto it = clients.begin(); it != clients.end(); ++index) {
            Client& client = *it;
            bool closed = false;
            if (index < fds.size() && fds[index].revents) {
                // Each reply is stamped with the time its request was taken in, so its delay
                // counts from arrival.
                closed = !client.stream->receive([&](const std::uint8_t* bytes, std::size_t count) {
                    const auto arrived = Clock::now();
                    for (Outgoing& out : model_.receive(client.connection, bytes, count))
                        client.queue.push_back({arrived + out.delay, std::move(out)});
                });
                client.stream->flush();
            }
            // Only the front is checked, so a later reply with a shorter delay waits behind it; a
            // close reply ends the client and what is queued after it is never sent.
            while (!closed && !client.queue.empty() && client.queue.front().due <= Clock::now()) {
                Outgoing& out = client.queue.front().outgoing;
                if (out.close) {
                    closed = true;
                    break;
                }
                client.stream->send(out.packet);
                client.queue.pop_front();
            }
            if (closed) {
                // Logged first, so that the line is out by the time the host sees the end.
                model_.disconnect(client.connection);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
        if (stopping) break;
    }
    // Clients still open at stop are given back to the model; their streams close as the list is
    // destroyed.
    for (Client& client : clients) model_.disconnect(client.connection);
}

}  // namespace Corvel
