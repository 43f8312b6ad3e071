// A small Modbus TCP server on 127.0.0.1 run by the test itself, for behaviour that an
// independent peer cannot be made to show on demand. Functions 3 and 16; by unit identifier:
//   1: answers at once, register i = first + i; writes are echoed
//   2: never answers
//   3: answers late: the reply is held back until the next request has arrived
//   4: sends the first 4 bytes of its reply, then closes the connection
//   5: sends a header announcing 2000 bytes, then only the 3 bytes of a short reply
// Other functions get exception 1. One connection at a time; a new one replaces the old.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wait.h"

namespace enginetest {

class LoopbackServer {
  public:
    LoopbackServer() = default;
    ~LoopbackServer() { stop(); }

    // Port 0 picks a free one; a given port restarts a stopped server where it was.
    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const { return port_; }
    // Closes the current connection with a reset.
    void resetConnection();
    int connections() const { return connections_.load(); }
    // Transaction identifiers of the requests received, in order.
    std::vector<uint16_t> transactions();

  private:
    void run();
    void handle(const uint8_t* frame, int length);
    void sendAll(const uint8_t* data, size_t length);

    platform::Socket listen_ = platform::kInvalidSocket;
    platform::Socket client_ = platform::kInvalidSocket;
    uint16_t port_ = 0;
    std::thread thread_;
    platform::WakeUp wake_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reset_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<uint16_t> transactions_;
    std::vector<uint8_t> held_;  // a late reply
    std::vector<uint8_t> input_;
};

}  // namespace enginetest
