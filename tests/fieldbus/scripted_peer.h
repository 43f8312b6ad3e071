// A TCP peer on 127.0.0.1 that runs a scripted conversation on each connection it accepts, for
// the replies no real server sends: silence, resets, split and oversized frames, stale ids.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/socket_abort.h"
#include "platform/wait.h"

class ScriptedPeer {
  public:
    // Called once per accepted connection with its socket and its index (0 for the first).
    using Script = std::function<void(ScriptedPeer& peer, platform::Socket sock, int index)>;

    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        int err = 0;
        listen_ = platform::TcpListen("127.0.0.1", 0, 4, &err);
        port_ = platform::SocketLocalPort(listen_);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
        for (platform::Socket s : open_)
            platform::SocketClose(s);
        platform::SocketClose(listen_);
    }
    unsigned port() const { return port_; }
    bool stopping() const { return stop_; }

    // Reads one request (whatever one read returns); empty when the peer closed or on stop.
    std::vector<uint8_t> ReadRequest(platform::Socket sock) {
        while (!stop_) {
            if (!platform::WaitReadable(sock, 20)) continue;
            uint8_t buf[300];
            int err = 0;
            long n = platform::SocketRecv(sock, buf, sizeof buf, &err);
            if (n <= 0) return {};
            return std::vector<uint8_t>(buf, buf + n);
        }
        return {};
    }
    static void Send(platform::Socket sock, const std::vector<uint8_t>& bytes) {
        int err = 0;
        platform::SocketSend(sock, bytes.data(), bytes.size(), &err);
    }
    // Closes with a reset instead of an orderly close.
    static void Reset(platform::Socket sock) { platform::SocketAbortiveClose(sock); }
    // Keeps a socket open until the peer is destroyed.
    void Keep(platform::Socket sock) { open_.push_back(sock); }

  private:
    void Run() {
        int index = 0;
        while (!stop_) {
            if (!platform::WaitReadable(listen_, 20)) continue;
            int err = 0;
            platform::Socket s = platform::TcpAccept(listen_, &err);
            if (s != platform::kInvalidSocket) script_(*this, s, index++);
        }
    }
    Script script_;
    platform::Socket listen_ = platform::kInvalidSocket;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<platform::Socket> open_;
    std::thread thread_;
};
