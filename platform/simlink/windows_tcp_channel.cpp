/*
 * Opens a TCP link to a device simulator on Windows. Winsock is started once, the host and port
 * are resolved, and each resolved address is tried in turn with a non-blocking connect bounded by
 * the write timeout. The first socket that connects gets TCP_NODELAY and goes, wrapped in
 * WinsockSocket, to makeFramedChannel. WinsockSocket turns Winsock return values and error codes
 * into the StreamSocket results done, closed, wouldBlock, reset and failed. Every failure reaches
 * the caller in `error`, prefixed with "sim:tcp:HOST:PORT".
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/simlink/framed_stream.h"
#include "platform/simlink/tcp_channel.h"
#include "platform/channel/usb_library.h"
#include "platform/system/windows_error.h"

namespace Corvel {
namespace {

// Winsock must be started once per process before any socket call; it stays up until the process ends.
bool winsockStarted(std::string& error) {
    // The function-local static runs startup only on the first call, once even across threads; its
    // result is kept, a failure included, so later calls report the same error without trying
    // again.
    static const int status = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (status != 0) error = "Winsock: " + windowsErrorText(static_cast<unsigned long>(status));
    return status == 0;
}

// All three codes are treated as "try again later" rather than as failures.
bool wouldBlock(int err) {
    return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS || err == WSAEINTR;
}

// Owns one connected, non-blocking socket; copying is deleted so the destructor closes it exactly
// once.
class WinsockSocket final : public StreamSocket {
public:
    explicit WinsockSocket(SOCKET socket) : socket_(socket) {}
    ~WinsockSocket() override { ::closesocket(socket_); }
    WinsockSocket(const WinsockSocket&) = delete;
    WinsockSocket& operator=(const WinsockSocket&) = delete;

    bool waitReadable(int timeoutMs) override { return wait(POLLRDNORM, timeoutMs); }
    bool waitWritable(int timeoutMs) override { return wait(POLLWRNORM, timeoutMs); }

    Io receive(std::uint8_t* data, std::size_t size) override {
        const int got = ::recv(socket_, reinterpret_cast<char*>(data), static_cast<int>(size), 0);
        if (got > 0) return {Result::done, static_cast<std::size_t>(got), {}};
        // A return of 0 is the peer's orderly close; a reset arrives as an error code instead.
        if (got == 0) return {Result::closed, 0, {}};
        return failure(::WSAGetLastError());
    }

    Io send(const std::uint8_t* data, std::size_t size) override {
        const int sent = ::send(socket_, reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
        if (sent > 0) return {Result::done, static_cast<std::size_t>(sent), {}};
        // A send that takes nothing is treated like a full send buffer, so the caller waits and
        // retries.
        if (sent == 0) return {Result::wouldBlock, 0, {}};
        const int err = ::WSAGetLastError();
        if (err == WSAENOTCONN || err == WSAESHUTDOWN) return {Result::closed, 0, {}};
        return failure(err);
    }

private:
    bool wait(short events, int timeoutMs) {
        WSAPOLLFD p{socket_, events, 0};
        return ::WSAPoll(&p, 1, timeoutMs) != 0;  // a failed poll lets the next call find out
    }
    static Io failure(int err) {
        if (wouldBlock(err)) return {Result::wouldBlock, 0, {}};
        if (err == WSAECONNRESET || err == WSAECONNABORTED) return {Result::reset, 0, {}};
        return {Result::failed, 0, windowsErrorText(static_cast<unsigned long>(err))};
    }

    SOCKET socket_;
};

// Connects without blocking for longer than the write timeout; 0 or the Winsock error of the failure.
int connectWithin(SOCKET socket, const addrinfo& address) {
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return 0;
    const int err = ::WSAGetLastError();
    if (!wouldBlock(err)) return err;
    // A non-blocking connect returns WSAEWOULDBLOCK at once; becoming writable within
    // usbWriteTimeoutMs means the attempt has finished, either way.
    WSAPOLLFD p{socket, POLLWRNORM, 0};
    const int ready = ::WSAPoll(&p, 1, usbWriteTimeoutMs);
    if (ready == 0) return WSAETIMEDOUT;
    // SO_ERROR holds the outcome of the finished attempt, 0 when the socket connected.
    int soError = WSAETIMEDOUT;
    int length = sizeof soError;
    if (ready == SOCKET_ERROR ||
        ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0)
        return ::WSAGetLastError();
    return soError;
}

}  // namespace

std::unique_ptr<DeviceChannel> openTcpChannel(const std::string& host, std::uint16_t port,
                                              std::string& error) {
    const std::string name = "sim:tcp:" + host + ":" + std::to_string(port);
    std::string startError;
    if (!winsockStarted(startError)) {
        error = name + ": " + startError;
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AF_UNSPEC lets the host resolve to IPv4 or IPv6 addresses; AI_NUMERICSERV because the
    // service is always the decimal port.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        status != 0) {
        error = name + ": " + windowsErrorText(static_cast<unsigned long>(status));
        return nullptr;
    }
    // err holds the failure of the last address tried, so the message names that one; it starts as
    // "connection refused" for a lookup that yields no address.
    int err = WSAECONNREFUSED;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        const SOCKET socket = ::WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol,
                                           nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (socket == INVALID_SOCKET) {
            err = ::WSAGetLastError();
            continue;
        }
        // The socket is made non-blocking before connecting and stays so afterwards, which
        // connectWithin and WinsockSocket's wouldBlock results depend on.
        u_long nonBlocking = 1;
        err = ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0 ? connectWithin(socket, *address)
                                                                : ::WSAGetLastError();
        const BOOL on = TRUE;
        // TCP_NODELAY sends each small frame at once instead of holding it back to merge with
        // later writes.
        if (err == 0 && ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                                     sizeof on) != 0)
            err = ::WSAGetLastError();
        if (err == 0) {
            ::freeaddrinfo(found);
            return makeFramedChannel(std::make_unique<WinsockSocket>(socket), name);
        }
        ::closesocket(socket);
    }
    ::freeaddrinfo(found);
    error = name + ": " + windowsErrorText(static_cast<unsigned long>(err));
    return nullptr;
}

}  // namespace Corvel
