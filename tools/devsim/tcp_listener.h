// A TCP listener: accepts clients and serves each on a thread of its own with a fresh framer.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/devsim/faults.h"
#include "tools/devsim/framer.h"

namespace devsim {

class TcpListener {
  public:
    TcpListener(Protocol protocol, const Station& station, FaultState& faults, int stopFd);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds addr:port (port 0 picks a free one). False with a message on failure.
    bool Open(const std::string& addr, uint16_t port, std::string* error);
    uint16_t port() const { return port_; }
    void Start();
    // Waits for the accept thread and every client thread; the stop descriptor must be set.
    void Join();

  private:
    struct Client {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void AcceptLoop();
    void Serve(int sock, Client* client);
    void Reap(bool all);

    Protocol protocol_;
    const Station& station_;
    FaultState& faults_;
    int stopFd_;
    int listenSock_ = -1;
    uint16_t port_ = 0;
    std::thread acceptThread_;
    std::list<std::unique_ptr<Client>> clients_;  // only the accept thread touches the list
};

}  // namespace devsim
