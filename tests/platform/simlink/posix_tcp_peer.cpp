/*
 * Implements the TcpPeer test helper on POSIX sockets as the far end of a TCP channel. The
 * constructor listens on a loopback port chosen by the system. open() connects a channel from the
 * code under test and then accepts it. send and receive work on the accepted socket, and hangUp
 * closes it so tests can simulate a lost device.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/simlink/tcp_channel.h"
#include "tcp_peer.h"

namespace Corvel::Testing {

struct TcpPeer::Sockets {
    // The listening socket is created with the Sockets object. Its failure surfaces only through
    // listening_.
    int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int connected = -1;
};

TcpPeer::TcpPeer() : sockets_(std::make_unique<Sockets>()) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so bind lets the system choose a free one, which getsockname then
    // reports.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // listening_ is true only if bind, listen and getsockname all succeed in that order.
    listening_ = ::bind(sockets_->listening, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                 ::listen(sockets_->listening, 4) == 0 &&
                 ::getsockname(sockets_->listening, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
}

TcpPeer::~TcpPeer() {
    hangUp();
    ::close(sockets_->listening);
}

std::unique_ptr<DeviceChannel> TcpPeer::open() {
    std::string error;
    // The connect succeeds against the listen backlog before accept runs, so both steps can happen
    // on one thread.
    auto channel = openTcpChannel("127.0.0.1", port_, error);
    EXPECT_TRUE(channel) << error;
    sockets_->connected = ::accept(sockets_->listening, nullptr, nullptr);
    const int on = 1;
    ::setsockopt(sockets_->connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return channel;
}

void TcpPeer::send(const Bytes& bytes) const {
    // MSG_NOSIGNAL turns a send to a closed connection into an error return instead of a SIGPIPE.
    ASSERT_EQ(::send(sockets_->connected, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

TcpPeer::Bytes TcpPeer::receive(std::size_t count) const {
    Bytes bytes(count);
    std::size_t got = 0;
    pollfd p{sockets_->connected, POLLIN, 0};
    // Each wait lasts at most two seconds. A timeout, error or closed connection ends the loop,
    // and the shorter result is returned.
    while (got < count && ::poll(&p, 1, 2000) == 1) {
        const ssize_t n = ::recv(sockets_->connected, bytes.data() + got, count - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void TcpPeer::hangUp() {
    // The descriptor is reset to -1, so a second call, such as the one from the destructor, closes
    // nothing again.
    if (sockets_->connected >= 0) ::close(sockets_->connected);
    sockets_->connected = -1;
}

}  // namespace Corvel::Testing
