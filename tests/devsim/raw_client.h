// A bare TCP client for driving devsim frame by frame in tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "platform/wait.h"

class RawClient {
  public:
    RawClient() = default;
    ~RawClient() { platform::SocketClose(sock_); }
    // The destructor closes the socket, so a copy would close it a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connect(int port) {
        int err = 0;
        sock_ = platform::TcpSocket(&err);
        uint32_t addr = 0;
        // The checks run left to right and stop at the first failure. A socket whose connect
        // failed stays in sock_ and is closed by the destructor.
        return sock_ != platform::kInvalidSocket && platform::ResolveHostIPv4("127.0.0.1", &addr) &&
               platform::TcpConnect(sock_, addr, static_cast<uint16_t>(port)) == 0;
    }
    bool Send(const std::vector<uint8_t>& bytes) {
        int err = 0;
        size_t sent = 0;
        while (sent < bytes.size()) {
            long n = platform::SocketSend(sock_, bytes.data() + sent, bytes.size() - sent, &err);
            // Treating 0 as a failure keeps the loop from spinning without progress.
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Exactly n bytes, or fewer when the peer closed or nothing came for timeoutMs.
    std::vector<uint8_t> Read(size_t n, int timeoutMs = 5000) {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        int err = 0;
        // The timeout applies to each wait, not to the whole call, so a reply arriving in pieces
        // may take longer in total.
        while (got < n && platform::WaitReadable(sock_, timeoutMs)) {
            long r = platform::SocketRecv(sock_, out.data() + got, n - got, &err);
            // 0 means the peer closed the connection and a negative value is an error; either way
            // the bytes received so far are returned.
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }
    // True when the peer closed the connection within the time.
    bool SeesClose(int timeoutMs = 5000) {
        uint8_t b;
        int err = 0;
        // A receive error such as a reset counts as closed too. Pending data gives false and loses
        // one byte, so replies must be read before this is called.
        return platform::WaitReadable(sock_, timeoutMs) &&
               platform::SocketRecv(sock_, &b, 1, &err) <= 0;
    }

  private:
    platform::Socket sock_ = platform::kInvalidSocket;
};

// A Modbus TCP request frame.
inline std::vector<uint8_t> Mbap(uint16_t tid, uint8_t unit, const std::vector<uint8_t>& pdu) {
    // The length field counts the unit byte and the PDU but not the six bytes before them: a
    // 5-byte read request gives length 6 and a frame of 12 bytes.
    std::vector<uint8_t> f(7 + pdu.size());
    const uint8_t header[7] = {static_cast<uint8_t>(tid >> 8),
                               static_cast<uint8_t>(tid),
                               0,
                               0,
                               static_cast<uint8_t>((pdu.size() + 1) >> 8),
                               static_cast<uint8_t>(pdu.size() + 1),
                               unit};
    std::copy(header, header + 7, f.begin());
    std::copy(pdu.begin(), pdu.end(), f.begin() + 7);
    return f;
}

// The address is the zero-based one on the wire, so 8187 asks for register 8188. The count is not
// checked against the protocol's limit.
inline std::vector<uint8_t> ReadHolding(uint16_t address, uint16_t count) {
    return {3, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
            static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
}
