/*
 * Connects to a simulator over TCP and offers the connection as a DeviceChannel, so callers use it
 * as they would a USB device. openTcpChannel starts Winsock once, resolves the host, and tries
 * each address in turn with a non-blocking socket whose connect is bounded by the write timeout.
 * TcpChannel frames each write as one message with frameMessage and splits the incoming byte
 * stream back into messages with MessageReader, handing out at most one message per read. Once the
 * stream can no longer be followed, broken_ makes every later read and write report the device
 * gone.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>

#include "platform/message_reader.h"
#include "platform/tcp_channel.h"
#include "platform/usb_library.h"
#include "platform/windows_error.h"

namespace Corvel {
namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
    // Rounding up keeps a deadline 0.3 ms away at 1 ms, so poll still waits; a deadline already
    // past gives 0, which makes poll return at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Winsock must be started once per process before any socket call; it stays up until the process ends.
bool winsockStarted(std::string& error) {
    // A static local is initialised once, even across threads, so WSAStartup runs a single time
    // and a failure is reported the same way on every later call without a retry.
    static const int status = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (status != 0) error = "Winsock: " + windowsErrorText(static_cast<unsigned long>(status));
    return status == 0;
}

// WSAEINTR is counted with would-block, so an interrupted call is simply tried again by the loops
// below.
bool wouldBlock(int err) {
    return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS || err == WSAEINTR;
}

class TcpChannel final : public DeviceChannel {
public:
    TcpChannel(SOCKET socket, std::string name) : socket_(socket), name_(std::move(name)) {}
    ~TcpChannel() override { ::closesocket(socket_); }
    TcpChannel(const TcpChannel&) = delete;
    TcpChannel& operator=(const TcpChannel&) = delete;

    // A message already whole in reader_ is returned before the socket is touched; with timeoutMs
    // 0 the deadline is now and poll returns at once.
    std::int32_t read(std::uint8_t* data, std::uint32_t& count, int timeoutMs) override {
        count = 0;
        if (broken_) return usbDeviceGone;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::span<const std::uint8_t> message;
            switch (reader_.next(message)) {
                case MessageReader::Next::message:
                    // reader_ was built with usbPacketSize and reports longer messages as tooLong,
                    // so `data` must hold usbPacketSize bytes.
                    std::memcpy(data, message.data(), message.size());
                    count = static_cast<std::uint32_t>(message.size());
                    return usbOk;
                case MessageReader::Next::tooLong:
                    return gone("a message of " + std::to_string(reader_.announced()) +
                                " bytes is longer than " + std::to_string(usbPacketSize));
                case MessageReader::Next::none:
                    break;
            }
            WSAPOLLFD p{socket_, POLLRDNORM, 0};
            const int ready = ::WSAPoll(&p, 1, millisecondsUntil(deadline));
            if (ready == SOCKET_ERROR) return fail(usbReadError, "poll", ::WSAGetLastError());
            // Nothing whole within the time: what part of a message came stays for the next read.
            if (ready == 0) return usbOk;
            char bytes[512];
            // The socket is non-blocking, so recv after a readable poll takes whatever is waiting,
            // up to 512 bytes, and the loop looks for a whole message again.
            const int got = ::recv(socket_, bytes, sizeof bytes, 0);
            if (got == 0) {
                return gone(reader_.partial()
                                ? "the simulator closed the connection in the middle of a message"
                                : "the simulator closed the connection");
            }
            if (got == SOCKET_ERROR) {
                const int err = ::WSAGetLastError();
                // Going round again checks reader_ and polls with only the time left before the
                // deadline.
                if (wouldBlock(err)) continue;
                if (err == WSAECONNRESET || err == WSAECONNABORTED) return gone("the simulator reset the connection");
                return fail(usbReadError, "receive", err);
            }
            reader_.feed(reinterpret_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(got));
        }
    }

    std::int32_t write(const std::uint8_t* data, std::size_t count) override {
        if (broken_) return usbDeviceGone;
        // maxMessageLength bounds what frameMessage can wrap as one message; a larger write is
        // refused whole, so nothing reaches the wire.
        if (count > maxMessageLength) {
            return fail(usbShortWrite,
                        "a write of " + std::to_string(count) + " bytes is longer than one message", 0);
        }
        const std::vector<std::uint8_t> wire = frameMessage(data, count);
        const auto deadline = Clock::now() + std::chrono::milliseconds(usbWriteTimeoutMs);
        std::size_t done = 0;
        // send may take only part of the frame; `done` marks how far it got, so each retry sends
        // the rest.
        while (done < wire.size()) {
            const int sent = ::send(socket_, reinterpret_cast<const char*>(wire.data() + done),
                                    static_cast<int>(wire.size() - done), 0);
            if (sent > 0) {
                done += static_cast<std::size_t>(sent);
                continue;
            }
            const int err = ::WSAGetLastError();
            if (err == WSAECONNRESET || err == WSAECONNABORTED || err == WSAENOTCONN || err == WSAESHUTDOWN)
                return gone("the simulator closed the connection");
            if (!wouldBlock(err)) return fail(usbShortWrite, "send", err);
            // With nothing sent the channel stays usable, since no partial frame is on the wire;
            // after a partial send it is marked broken.
            if (millisecondsUntil(deadline) == 0) {
                // Part of a message on the wire leaves the simulator unable to find the next one.
                broken_ = done > 0;
                return fail(usbWriteTimeout, "the simulator does not take the bytes", 0);
            }
            // The poll result is not needed: the loop retries send and checks the deadline again
            // either way.
            WSAPOLLFD p{socket_, POLLWRNORM, 0};
            ::WSAPoll(&p, 1, millisecondsUntil(deadline));
        }
        return usbOk;
    }

    const std::string& lastError() const override { return error_; }

private:
    std::int32_t fail(std::int32_t status, const std::string& what, int err) {
        error_ = name_ + ": " + what;
        if (err != 0) error_ += ": " + windowsErrorText(static_cast<unsigned long>(err));
        return status;
    }
    // The stream cannot be followed any further: every later call reports the device gone.
    std::int32_t gone(const std::string& what) {
        broken_ = true;
        return fail(usbDeviceGone, what, 0);
    }

    SOCKET socket_;
    std::string name_;
    std::string error_;
    // Keeps the bytes of a partly received message between reads.
    MessageReader reader_{usbPacketSize};
    bool broken_ = false;
};

// Connects without blocking for longer than the write timeout; 0 or the Winsock error of the failure.
int connectWithin(SOCKET socket, const addrinfo& address) {
    // On a non-blocking socket connect normally fails with WSAEWOULDBLOCK; writability then
    // signals that the attempt has ended.
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return 0;
    const int err = ::WSAGetLastError();
    if (!wouldBlock(err)) return err;
    WSAPOLLFD p{socket, POLLWRNORM, 0};
    const int ready = ::WSAPoll(&p, 1, usbWriteTimeoutMs);
    if (ready == 0) return WSAETIMEDOUT;
    // SO_ERROR holds the outcome of the connect attempt, 0 on success.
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
    // The port is passed as digits, so no service-name lookup is made.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        status != 0) {
        error = name + ": " + windowsErrorText(static_cast<unsigned long>(status));
        return nullptr;
    }
    // err starts as a refusal so an address list that yields nothing still gives an error text;
    // each failing address overwrites it, so the last failure is the one reported.
    int err = WSAECONNREFUSED;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        const SOCKET socket = ::WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol,
                                           nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (socket == INVALID_SOCKET) {
            err = ::WSAGetLastError();
            continue;
        }
        // The socket stays non-blocking for its whole life; TcpChannel's reads and writes wait
        // with WSAPoll instead of blocking.
        u_long nonBlocking = 1;
        err = ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0 ? connectWithin(socket, *address)
                                                                : ::WSAGetLastError();
        const BOOL on = TRUE;
        // TCP_NODELAY sends each small message at once instead of holding it back to join the
        // next.
        if (err == 0 && ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                                     sizeof on) != 0)
            err = ::WSAGetLastError();
        if (err == 0) {
            ::freeaddrinfo(found);
            return std::make_unique<TcpChannel>(socket, name);
        }
        ::closesocket(socket);
    }
    ::freeaddrinfo(found);
    error = name + ": " + windowsErrorText(static_cast<unsigned long>(err));
    return nullptr;
}

}  // namespace Corvel
