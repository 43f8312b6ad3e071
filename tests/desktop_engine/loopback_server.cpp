/*
 * Runs a small Modbus TCP server on a thread of its own, serving one client at a time and
 * misbehaving on purpose according to the unit number in the request. The thread accepts clients,
 * gathers received bytes until a frame is complete and passes it on to be answered. Other threads
 * steer it through flags and a wake signal, while the client socket stays with the server thread
 * until it has been joined. The transaction list is guarded by a mutex because tests may read it
 * while the server runs.
 */
#include "loopback_server.h"

#include <cstring>

#include "fieldbus/modbus_wire.h"
#include "platform/socket.h"
#include "platform/socket_abort.h"

namespace enginetest {

using fieldbus::Get16;
using fieldbus::Put16;

// Port 0 lets the system choose, so the port actually bound is read back. A test can pass that
// number later to return on the same port.
bool LoopbackServer::start(uint16_t port) {
    int err = 0;
    listen_ = platform::TcpListen("127.0.0.1", port, 4, &err);
    if (listen_ == platform::kInvalidSocket) return false;
    port_ = platform::SocketLocalPort(listen_);
    stop_ = false;
    thread_ = std::thread(&LoopbackServer::run, this);
    return true;
}

void LoopbackServer::stop() {
    if (thread_.joinable()) {
        // The flag is set before the wake so that the thread sees it on waking. Sockets are closed
        // only after the join, when nothing else uses them.
        stop_ = true;
        wake_.Signal();
        thread_.join();
    }
    if (client_ != platform::kInvalidSocket) platform::SocketClose(client_);
    if (listen_ != platform::kInvalidSocket) platform::SocketClose(listen_);
    client_ = listen_ = platform::kInvalidSocket;
}

void LoopbackServer::resetConnection() {
    // Only a request is left here; the server thread carries out the abortive close itself.
    reset_ = true;
    wake_.Signal();
}

std::vector<uint16_t> LoopbackServer::transactions() {
    std::lock_guard<std::mutex> guard(mutex_);
    return transactions_;
}

void LoopbackServer::sendAll(const uint8_t* data, size_t length) {
    while (length > 0 && client_ != platform::kInvalidSocket) {
        int err = 0;
        long n = platform::SocketSend(client_, data, length, &err);
        if (n < 0) {
            // A full send buffer is waited out in steps of 100 ms, while other errors abandon the
            // rest of the data.
            if (platform::ClassifySocketError(err) == platform::SocketErrorKind::kWouldBlock) {
                platform::WaitItem item = platform::WaitItem::OnSocket(client_, false, true);
                platform::WaitAny(&item, 1, 100);
                continue;
            }
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void LoopbackServer::handle(const uint8_t* frame, int length) {
    const uint16_t transaction = Get16(frame);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        transactions_.push_back(transaction);
    }
    const uint8_t unit = frame[6];
    const uint8_t function = length > 7 ? frame[7] : 0;
    uint8_t reply[6 + 3 + 250];
    int n;
    Put16(reply, transaction);
    Put16(reply + 2, 0);
    reply[6] = unit;
    if (function == 3 && length >= 12) {
        const uint16_t first = Get16(frame + 8);
        // At most 125 registers are returned: 250 data bytes still fit the one-byte count, and
        // with the 9 bytes before them they fill the reply buffer exactly.
        const int count = Get16(frame + 10) > 125 ? 125 : Get16(frame + 10);
        reply[7] = 3;
        reply[8] = static_cast<uint8_t>(2 * count);
        // Each register's value is its own address, so a read of 2 from 40 returns 40 and 41 and
        // the test can tell whose reply it got.
        for (int i = 0; i < count; ++i)
            Put16(reply + 9 + 2 * i, static_cast<uint16_t>(first + i));
        n = 9 + 2 * count;
    } else if (function == 16 && length >= 12) {
        reply[7] = 16;
        std::memcpy(reply + 8, frame + 8, 4);
        n = 12;
    } else {
        reply[7] = static_cast<uint8_t>(function | 0x80);
        reply[8] = 1;
        n = 9;
    }
    // The length field counts what follows the first 6 bytes: 7 for a reply of 13 bytes with two
    // registers.
    Put16(reply + 4, static_cast<uint16_t>(n - 6));
    // A reply held back for unit 3 goes out ahead of the current one, even when the current
    // request gets no answer.
    if (!held_.empty()) {
        sendAll(held_.data(), held_.size());
        held_.clear();
    }
    if (unit == 2) return;
    // Four bytes are less than a header, so the client is left with a fragment when the connection
    // closes.
    if (unit == 4) {
        sendAll(reply, 4);
        platform::SocketClose(client_);
        client_ = platform::kInvalidSocket;
        return;
    }
    if (unit == 5) {
        // The header promises 2000 more bytes but only 3 follow.
        Put16(reply + 4, 2000);
        sendAll(reply, 9);
        return;
    }
    if (unit == 3) {
        held_.assign(reply, reply + n);
        return;
    }
    sendAll(reply, static_cast<size_t>(n));
}

void LoopbackServer::run() {
    uint8_t buffer[4096];
    while (!stop_) {
        // The exchange consumes the request, so one call resets at most one connection.
        if (reset_.exchange(false) && client_ != platform::kInvalidSocket) {
            platform::SocketAbortiveClose(client_);
            client_ = platform::kInvalidSocket;
        }
        platform::WaitItem items[3] = {platform::WaitItem::OnWake(wake_),
                                       platform::WaitItem::OnSocket(listen_, true),
                                       platform::WaitItem::OnSocket(client_, true)};
        platform::WaitAny(items, client_ != platform::kInvalidSocket ? 3 : 2, 100);
        if (items[0].readable) wake_.Drain();
        if (items[1].readable) {
            int err = 0;
            platform::Socket s = platform::TcpAccept(listen_, &err);
            if (s != platform::kInvalidSocket) {
                if (client_ != platform::kInvalidSocket) platform::SocketClose(client_);
                client_ = s;
                platform::SetNoDelay(s, true);
                input_.clear();
                held_.clear();
                ++connections_;
            }
            // The wait results for the client may belong to the socket just replaced, so the loop
            // waits afresh.
            continue;
        }
        if (client_ != platform::kInvalidSocket && items[2].readable) {
            int err = 0;
            long n = platform::SocketRecv(client_, buffer, sizeof buffer, &err);
            if (n <= 0) {
                platform::SocketClose(client_);
                client_ = platform::kInvalidSocket;
                continue;
            }
            input_.insert(input_.end(), buffer, buffer + n);
            size_t pos = 0;
            // Bytes 4 and 5 hold the length of the remainder: a value of 6 makes a frame of 12
            // bytes. An incomplete frame stays in the input until more bytes arrive.
            while (input_.size() - pos >= 6) {
                size_t frame = 6 + Get16(input_.data() + pos + 4);
                if (input_.size() - pos < frame) break;
                handle(input_.data() + pos, static_cast<int>(frame));
                pos += frame;
            }
            input_.erase(input_.begin(), input_.begin() + static_cast<long>(pos));
        }
    }
}

}  // namespace enginetest
