// A TCP listener: accepts clients and serves each on a thread of its own with a fresh framer.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/handles.h"
#include "platform/wait.h"
#include "tools/devsim/faults.h"
#include "tools/devsim/framer.h"

namespace devsim {

// Five minutes: longer than any poll cycle a client keeps, short enough that forgotten
// connections do not pile up.
constexpr int kDefaultIdleTimeoutMs = 300000;

struct ListenerLimits {
    // Clients served at once, as a device's connection table holds them. When the table is
    // full, a new client takes the place of the one idle longest.
    size_t maxClients = 64;
    // A client that completes no request for this long is closed; 0 keeps idle clients.
    int idleTimeoutMs = kDefaultIdleTimeoutMs;
};

class TcpListener {
  public:
    TcpListener(Protocol protocol, const Station& station, FaultState& faults,
                const platform::WakeUp& stop, const ListenerLimits& limits = {});
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds addr:port (port 0 picks a free one). False with a message on failure.
    bool Open(const std::string& addr, uint16_t port, std::string* error);
    uint16_t port() const { return port_; }
    void Start();
    // Waits for the accept thread and every client thread; the stop wake-up must be signalled.
    void Join();

  private:
    struct Client {
        std::thread thread;
        std::atomic<bool> done{false};
        // Tick of the accept or of the last request completed.
        std::atomic<uint32_t> lastActive{0};
        // Guards sock against the close at the end of Serve while Evict shuts it down.
        std::mutex lock;
        platform::Socket sock = platform::kInvalidSocket;
        bool evicted = false;  // only the accept thread touches it
    };
    void AcceptLoop();
    // Accepts every waiting connection.
    void AcceptWaiting();
    void Serve(Client* client);
    void Reap(bool all);
    // Shuts the client's connection down; its thread then ends its session.
    static void Evict(Client* client);
    // Closes clients idle past the limit; returns the milliseconds until the next one is due.
    int CloseIdle();
    size_t Serving() const;

    Protocol protocol_;
    const Station& station_;
    FaultState& faults_;
    const platform::WakeUp& stop_;
    ListenerLimits limits_;
    platform::Socket listenSock_ = platform::kInvalidSocket;
    uint16_t port_ = 0;
    std::thread acceptThread_;
    std::list<std::unique_ptr<Client>> clients_;  // only the accept thread touches the list
};

}  // namespace devsim
