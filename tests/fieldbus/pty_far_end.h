// The far end of a pseudo-terminal for serial tests: the library opens the slave through a
// "COMn:" name, the test reads and writes the master side as the device would.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fieldbus/modbus_wire.h"
#include "platform/serial_port.h"
#include "platform/tick.h"
#include "platform/wait.h"
#include "wire_checks/modbus_checks.h"

namespace serialtest {

using Bytes = std::vector<uint8_t>;

// Publishes the slave of a new pseudo-terminal in an environment variable, so that code opening
// "COM5:" talks to a line whose other end the test holds. Opening can fail, so ok() has to be
// checked first. Read and Write move raw bytes on the master; WithCrc and AsciiFrame build the
// frames to send through it.
class FarEnd {
  public:
    // Points the environment variable COM<n> at the pty's slave.
    explicit FarEnd(int comNumber = 5) : var_("COM" + std::to_string(comNumber)) {
        int err = 0;
        ok_ = platform::PtyOpen(&pty_, &err);
        if (ok_) setenv(var_.c_str(), pty_.slavePath.c_str(), 1);
    }
    ~FarEnd() {
        unsetenv(var_.c_str());
        platform::PtyClose(&pty_);
    }
    bool ok() const { return ok_; }
    std::string portName() const { return var_ + ":"; }
    const std::string& path() const { return pty_.slavePath; }
    platform::SerialHandle master() const { return pty_.master; }

    // Reads until `count` bytes came or the time is up; returns what came.
    Bytes Read(size_t count, int timeoutMs = 2000) {
        Bytes out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The time left is looked at only when a read brings nothing, so waiting bytes are taken
        // even with a timeout of zero. An error also ends the loop with a short result.
        while (out.size() < count) {
            uint8_t buf[512];
            int err = 0;
            // Asking only for what is still missing leaves later bytes on the line for the next
            // Read.
            long n = platform::SerialRead(pty_.master, buf,
                                          std::min(sizeof buf, count - out.size()), &err);
            if (n < 0) break;
            if (n > 0) {
                out.insert(out.end(), buf, buf + n);
                continue;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !platform::WaitReadable(pty_.master, int(left.count()))) break;
        }
        return out;
    }
    void Write(const Bytes& bytes) {
        size_t done = 0;
        // A write may take only part of the bytes, so done marks where the next try starts. The
        // cap ends the loop when nobody drains the line.
        for (int tries = 0; done < bytes.size() && tries < 1000; ++tries) {
            int err = 0;
            long n =
                platform::SerialWrite(pty_.master, bytes.data() + done, bytes.size() - done, &err);
            if (n < 0) break;
            done += static_cast<size_t>(n);
            if (n == 0) platform::SleepMs(1);
        }
    }

  private:
    std::string var_;
    platform::Pty pty_;
    bool ok_ = false;
};

inline Bytes WithCrc(Bytes frame) {
    uint16_t crc = wire_checks::Crc16(frame.data(), frame.size());
    // Low byte first: 11 03 00 00 00 02 gives 0x9BC6, sent as C6 9B.
    frame.push_back(crc & 0xFF);
    frame.push_back(crc >> 8);
    return frame;
}

inline Bytes AsciiFrame(const Bytes& bytes) {
    std::string s = ":";
    for (uint8_t b : bytes) {
        s += fieldbus::HexDigit(b >> 4);
        s += fieldbus::HexDigit(b & 0xF);
    }
    // The LRC covers the binary bytes, not their digits: 11 03 00 00 00 02 add up to 0x16, negated
    // to EA.
    uint8_t lrc = wire_checks::Lrc(bytes.data(), bytes.size());
    s += fieldbus::HexDigit(lrc >> 4);
    s += fieldbus::HexDigit(lrc & 0xF);
    s += "\r\n";
    return Bytes(s.begin(), s.end());
}

}  // namespace serialtest
