#include "tools/devsim/tcp_listener.h"

#include <cstring>

#include "platform/poll.h"
#include "platform/socket.h"
#include "tools/devsim/session.h"

namespace devsim {

namespace {

// More clients than this at once are turned away, as a device's connection table would.
constexpr size_t kMaxClients = 64;

class SocketChannel : public Channel {
  public:
    explicit SocketChannel(int sock) : sock_(sock) {}
    int fd() const override { return sock_; }
    long Read(uint8_t* buffer, size_t size) override {
        int err = 0;
        long n = platform::SocketRecv(sock_, buffer, size, &err);
        if (n > 0) return n;
        if (n < 0 && platform::ClassifySocketError(err) == platform::SocketErrorKind::kWouldBlock)
            return 0;
        return -1;  // closed by the peer or failed
    }
    long Write(const uint8_t* data, size_t size) override {
        int err = 0;
        long n = platform::SocketSend(sock_, data, size, &err);
        if (n >= 0) return n;
        return platform::ClassifySocketError(err) == platform::SocketErrorKind::kWouldBlock ? 0
                                                                                            : -1;
    }
    bool Closable() const override { return true; }

  private:
    int sock_;
};

}  // namespace

TcpListener::TcpListener(Protocol protocol, const Station& station, FaultState& faults, int stopFd)
    : protocol_(protocol), station_(station), faults_(faults), stopFd_(stopFd) {}

TcpListener::~TcpListener() {
    Join();
    platform::SocketClose(listenSock_);
}

bool TcpListener::Open(const std::string& addr, uint16_t port, std::string* error) {
    int err = 0;
    listenSock_ = platform::TcpListen(addr.c_str(), port, 16, &err);
    if (listenSock_ < 0) {
        *error =
            "cannot listen on " + addr + ":" + std::to_string(port) + ": " + std::strerror(err);
        return false;
    }
    platform::SetNonBlocking(listenSock_, true);
    port_ = platform::SocketLocalPort(listenSock_);
    return true;
}

void TcpListener::Start() {
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void TcpListener::Join() {
    if (acceptThread_.joinable()) acceptThread_.join();
}

void TcpListener::Reap(bool all) {
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (all || (*it)->done) {
            (*it)->thread.join();
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
}

void TcpListener::AcceptLoop() {
    for (;;) {
        platform::PollItem items[2];
        items[0].fd = listenSock_;
        items[0].wantRead = true;
        items[1].fd = stopFd_;
        items[1].wantRead = true;
        platform::Poll(items, 2, 1000);
        if (items[1].readable) break;
        Reap(false);
        if (!items[0].readable) continue;
        int err = 0;
        int sock = platform::TcpAccept(listenSock_, &err);
        if (sock < 0) continue;
        if (clients_.size() >= kMaxClients) {
            platform::SocketClose(sock);
            continue;
        }
        platform::SetNonBlocking(sock, true);
        platform::SetNoDelay(sock, true);
        auto client = std::make_unique<Client>();
        Client* c = client.get();
        c->thread = std::thread([this, sock, c] { Serve(sock, c); });
        clients_.push_back(std::move(client));
    }
    Reap(true);
}

void TcpListener::Serve(int sock, Client* client) {
    SocketChannel channel(sock);
    auto framer = MakeFramer(protocol_, station_, 0);
    RunSession(channel, *framer, faults_, stopFd_);
    platform::SocketShutdown(sock);
    platform::SocketClose(sock);
    client->done = true;
}

}  // namespace devsim
