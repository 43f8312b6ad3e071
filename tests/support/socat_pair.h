// A linked pseudo-terminal pair from socat, standing in for a serial cable: what is written on
// one end is read on the other. The ends are links at two paths of the test's choosing.
// Linux only.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "peer_process.h"

namespace testsupport {

class SocatPair {
  public:
    ~SocatPair() { Stop(); }

    // Starts socat with its ends at a and b; false when it does not start or the links have not
    // appeared within three seconds.
    bool Start(const std::string& a, const std::string& b) {
        Stop();
        a_ = a;
        b_ = b;
        if (!socat_.Start({"socat", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_}))
            return false;
        for (int i = 0; i < 300 && !BothExist(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return BothExist();
    }
    // Ends socat and takes the links away, as a cable unplugged.
    void Stop() {
        socat_.Stop();
        std::error_code ec;
        if (!a_.empty()) std::filesystem::remove(a_, ec);
        if (!b_.empty()) std::filesystem::remove(b_, ec);
    }
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }

  private:
    bool BothExist() const { return std::filesystem::exists(a_) && std::filesystem::exists(b_); }

    PeerProcess socat_;
    std::string a_, b_;
};

}  // namespace testsupport
