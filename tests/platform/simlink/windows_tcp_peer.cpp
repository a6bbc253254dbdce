/*
 * Plays the peer's side of a TCP connection with Winsock on the loopback address. The constructor
 * starts Winsock, binds a listener to a free port and listens, and `port()` reports that port.
 * `open()` connects the channel under test and only then accepts, so `send` and `receive` need
 * `open()` first: until then the connected socket is `INVALID_SOCKET`. `hangUp()` closes just the
 * accepted connection, and the destructor also closes the listener and ends this peer's use of
 * Winsock.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/simlink/tcp_channel.h"
#include "tcp_peer.h"

namespace Corvel::Testing {

// Members are initialised in declaration order, so `WSAStartup` runs before `::socket` needs it.
struct TcpPeer::Sockets {
    // Winsock counts its users: the peer is one, the channel under test another.
    bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    SOCKET listening = ::socket(AF_INET, SOCK_STREAM, 0);
    SOCKET connected = INVALID_SOCKET;
};

TcpPeer::TcpPeer() : sockets_(std::make_unique<Sockets>()) {
    // The zeroed address leaves the port at 0, so the system picks a free one, which `getsockname`
    // then reads back into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // The `&&` chain stops at the first failure and leaves `listening_` false. If `bind` fails,
    // the address is never overwritten and `port_` becomes 0.
    listening_ = sockets_->started &&
                 ::bind(sockets_->listening, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                 ::listen(sockets_->listening, 4) == 0 &&
                 ::getsockname(sockets_->listening, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
}

TcpPeer::~TcpPeer() {
    // The accepted socket is closed before the listener. `WSACleanup` is called only if
    // `WSAStartup` succeeded, so the counts stay matched.
    hangUp();
    ::closesocket(sockets_->listening);
    if (sockets_->started) ::WSACleanup();
}

std::unique_ptr<DeviceChannel> TcpPeer::open() {
    std::string error;
    auto channel = openTcpChannel("127.0.0.1", port_, error);
    EXPECT_TRUE(channel) << error;
    // `accept` takes the connection that the channel already queued in the backlog.
    sockets_->connected = ::accept(sockets_->listening, nullptr, nullptr);
    const BOOL on = TRUE;
    ::setsockopt(sockets_->connected, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return channel;
}

void TcpPeer::send(const Bytes& bytes) const {
    // A gtest `ASSERT` inside a helper returns only from `send`: a short send is recorded as a
    // fatal failure, and the caller goes on.
    ASSERT_EQ(::send(sockets_->connected, reinterpret_cast<const char*>(bytes.data()),
                     static_cast<int>(bytes.size()), 0),
              static_cast<int>(bytes.size()));
}

TcpPeer::Bytes TcpPeer::receive(std::size_t count) const {
    Bytes bytes(count);
    std::size_t got = 0;
    WSAPOLLFD p{sockets_->connected, POLLRDNORM, 0};
    // The loop ends when `count` bytes are in, after 2 s without data, or on an error or peer
    // close (`recv` returning 0). For example, asking for 10 when only 6 arrive returns those 6
    // after the 2 s wait.
    while (got < count && ::WSAPoll(&p, 1, 2000) == 1) {
        const int n = ::recv(sockets_->connected, reinterpret_cast<char*>(bytes.data() + got),
                             static_cast<int>(count - got), 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void TcpPeer::hangUp() {
    // Resetting to `INVALID_SOCKET` makes a second call, as from the destructor, do nothing.
    if (sockets_->connected != INVALID_SOCKET) ::closesocket(sockets_->connected);
    sockets_->connected = INVALID_SOCKET;
}

}  // namespace Corvel::Testing
