// A listener on 127.0.0.1 that never accepts and whose backlog is already full: a connect to
// it neither finishes nor fails, as with a host that does not answer.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/socket.h"

namespace testsupport {

class FullBacklogListener {
  public:
    FullBacklogListener() {
        int err = 0;
        listener_ = platform::TcpListen("127.0.0.1", 0, 0, &err);
        if (listener_ == platform::kInvalidSocket) return;
        port_ = platform::SocketLocalPort(listener_);
        for (int i = 0; i < 4; ++i) {
            platform::Socket s = platform::TcpSocket(&err);
            platform::SetNonBlocking(s, true);
            platform::TcpConnectStart(s, 0x0100007F, port_);
            fillers_.push_back(s);
        }
    }
    ~FullBacklogListener() { Close(); }
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    bool ok() const { return listener_ != platform::kInvalidSocket; }
    uint16_t port() const { return port_; }
    // Closes the listener: a connect still waiting fails at its next attempt.
    void Close() {
        for (platform::Socket s : fillers_)
            platform::SocketClose(s);
        fillers_.clear();
        if (listener_ != platform::kInvalidSocket) platform::SocketClose(listener_);
        listener_ = platform::kInvalidSocket;
    }

  private:
    platform::Socket listener_ = platform::kInvalidSocket;
    uint16_t port_ = 0;
    std::vector<platform::Socket> fillers_;
};

}  // namespace testsupport
