/*
 * Accepts TCP clients on one thread and serves each on a thread of its own, which runs RunSession
 * until the session ends. The accept thread looks after clients_: it joins finished threads, takes
 * new connections and evicts idle clients. The two sides meet in the Client record, through
 * lastActive, evicted, done and the socket under its lock. Open has to succeed before Start, and
 * stop has to be signalled before Join can return.
 */
#include "tools/devsim/tcp_listener.h"

#include <algorithm>
#include <cstring>

#include "platform/error_text.h"
#include "platform/socket.h"
#include "platform/tick.h"
#include "platform/wait.h"
#include "tools/devsim/session.h"

namespace devsim {

namespace {

// Room for a burst of connects (the kernel caps it at its own maximum), so that none waits
// for a retransmitted SYN while the accept thread catches up.
constexpr int kListenBacklog = 4096;
// The accept thread looks at idle clients at least this often.
constexpr int kHousekeepingMs = 1000;

class SocketChannel : public Channel {
  public:
    SocketChannel(platform::Socket sock, std::atomic<uint32_t>* lastActive)
        : sock_(sock), lastActive_(lastActive) {}
    platform::WaitItem WaitOn(bool read, bool write) const override {
        return platform::WaitItem::OnSocket(sock_, read, write);
    }
    long Read(uint8_t* buffer, size_t size) override {
        int err = 0;
        long n = platform::SocketRecv(sock_, buffer, size, &err);
        // Zero from the socket means the peer closed, while zero from Read means nothing is
        // waiting, so it must not be passed on.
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
    void RequestDone() override { *lastActive_ = platform::TickMs(); }

  private:
    platform::Socket sock_;
    std::atomic<uint32_t>* lastActive_;
};

}  // namespace

TcpListener::TcpListener(Protocol protocol, const Station& station, FaultState& faults,
                         const platform::WakeUp& stop, const ListenerLimits& limits)
    : protocol_(protocol), station_(station), faults_(faults), stop_(stop), limits_(limits) {}

TcpListener::~TcpListener() {
    // The accept thread waits on listenSock_, so it has to end before the socket is closed.
    Join();
    platform::SocketClose(listenSock_);
}

bool TcpListener::Open(const std::string& addr, uint16_t port, std::string* error) {
    int err = 0;
    listenSock_ = platform::TcpListen(addr.c_str(), port, kListenBacklog, &err);
    if (listenSock_ == platform::kInvalidSocket) {
        *error = "cannot listen on " + addr + ":" + std::to_string(port) + ": " +
                 platform::SystemErrorString(err);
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

// With all set it waits for sessions still running; otherwise the join is short, as done is the
// last thing Serve sets.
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

// Shuts the socket down but leaves closing to Serve, whose session then sees the end of the
// connection. The lock keeps the shutdown from reaching a handle that Serve has closed and the
// system has given to another connection.
void TcpListener::Evict(Client* client) {
    client->evicted = true;
    std::lock_guard<std::mutex> lock(client->lock);
    if (client->sock != platform::kInvalidSocket) platform::SocketShutdown(client->sock);
}

size_t TcpListener::Serving() const {
    return static_cast<size_t>(std::count_if(
        clients_.begin(), clients_.end(), [](const auto& c) { return !c->evicted && !c->done; }));
}

int TcpListener::CloseIdle() {
    if (limits_.idleTimeoutMs <= 0) return kHousekeepingMs;
    uint32_t now = platform::TickMs();
    int next = kHousekeepingMs;
    for (auto& c : clients_) {
        if (c->evicted || c->done) continue;
        // Unsigned subtraction survives the tick counter's wrap: lastActive 0xFFFFFFCE and now 50
        // give 100 ms. A request finishing just after now was read gives a small negative idle,
        // which evicts no one.
        int idle = static_cast<int>(now - c->lastActive);
        if (idle >= limits_.idleTimeoutMs)
            Evict(c.get());
        else
            next = std::min(next, limits_.idleTimeoutMs - idle);
    }
    // Time until the next client falls due, at most a second: a limit of 5000 ms and 4700 ms idle
    // give 300.
    return next;
}

void TcpListener::AcceptWaiting() {
    // The listening socket does not block, so the loop ends once no connection is waiting.
    for (;;) {
        int err = 0;
        platform::Socket sock = platform::TcpAccept(listenSock_, &err);
        if (sock == platform::kInvalidSocket) return;
        if (Serving() >= limits_.maxClients) {
            // Full: the client idle longest gives way, so a new one is never turned away by
            // connections that hold a place and do nothing.
            Client* idlest = nullptr;
            uint32_t now = platform::TickMs();
            for (auto& c : clients_)
                if (!c->evicted && !c->done &&
                    (!idlest || now - c->lastActive > now - idlest->lastActive))
                    idlest = c.get();
            if (idlest) Evict(idlest);
        }
        platform::SetNonBlocking(sock, true);
        platform::SetNoDelay(sock, true);
        auto client = std::make_unique<Client>();
        Client* c = client.get();
        // Socket and activity time are set before the thread starts, because Serve uses the socket
        // at once and a lastActive left at zero could look like a long idle time.
        c->sock = sock;
        c->lastActive = platform::TickMs();
        c->thread = std::thread([this, c] { Serve(c); });
        clients_.push_back(std::move(client));
    }
}

void TcpListener::AcceptLoop() {
    int wait = kHousekeepingMs;
    for (;;) {
        platform::WaitItem items[2] = {platform::WaitItem::OnSocket(listenSock_, true),
                                       platform::WaitItem::OnWake(stop_)};
        platform::WaitAny(items, 2, wait);
        if (items[1].readable) break;
        Reap(false);
        if (items[0].readable) AcceptWaiting();
        wait = CloseIdle();
    }
    // The same stop signal ends the sessions, so these joins return.
    Reap(true);
}

void TcpListener::Serve(Client* client) {
    SocketChannel channel(client->sock, &client->lastActive);
    auto framer = MakeFramer(protocol_, station_, 0);
    RunSession(channel, *framer, faults_, stop_, protocol_);
    {
        std::lock_guard<std::mutex> lock(client->lock);
        platform::SocketShutdown(client->sock);
        platform::SocketClose(client->sock);
        client->sock = platform::kInvalidSocket;
    }
    client->done = true;
}

}  // namespace devsim
