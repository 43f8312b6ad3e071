// A device on the master side of a pseudo-terminal: the code under test opens the slave as its
// serial port, and the test reads what was sent and answers as it likes. Linux only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/wait.h"

namespace testsupport {

class PtyDevice {
  public:
    bool open() {
        int err = 0;
        return platform::PtyOpen(&pty_, &err);
    }
    ~PtyDevice() { platform::PtyClose(&pty_); }
    const std::string& path() const { return pty_.slavePath; }

    // Reads until `done` says the bytes received since the last forget() are enough, or `ms`
    // have passed; returns those bytes.
    template <class Done>
    const std::vector<uint8_t>& readUntil(Done done, int ms = 20000) {
        uint8_t buf[512];
        for (int i = 0; i < ms / 10 && !done(got_); ++i) {
            if (!platform::WaitReadable(pty_.master, 10)) continue;
            int err = 0;
            long n = platform::SerialRead(pty_.master, buf, sizeof buf, &err);
            if (n > 0) got_.insert(got_.end(), buf, buf + n);
        }
        return got_;
    }
    // One request of at least `length` bytes, received from now on.
    std::vector<uint8_t> readRequest(size_t length) {
        forget();
        return readUntil([length](const std::vector<uint8_t>& got) { return got.size() >= length; },
                         10000);
    }
    void forget() { got_.clear(); }
    void write(const std::vector<uint8_t>& bytes) {
        int err = 0;
        platform::SerialWrite(pty_.master, bytes.data(), bytes.size(), &err);
    }

  private:
    platform::Pty pty_;
    std::vector<uint8_t> got_;
};

}  // namespace testsupport
