// The client end of a serial line that devsim serves (its pty), driven byte by byte in tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/wait.h"

class PtyClient {
  public:
    PtyClient() = default;
    ~PtyClient() { platform::SerialClose(fd_); }
    // The destructor closes the handle, so a copy would close it a second time.
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool Open(const std::string& path) {
        int err = 0;
        fd_ = platform::SerialOpen(path, platform::SerialLine{}, &err);
        return fd_ != platform::kInvalidSerial;
    }
    bool Send(const std::vector<uint8_t>& bytes) {
        int err = 0;
        size_t sent = 0;
        // A write that takes 0 bytes is tried again, unlike an error, and the cap of 1000 tries
        // ends the loop when the line stops taking data. After a false result, part of the bytes
        // may already be on the line.
        for (int tries = 0; sent < bytes.size() && tries < 1000; ++tries) {
            long n = platform::SerialWrite(fd_, bytes.data() + sent, bytes.size() - sent, &err);
            if (n < 0) return false;
            sent += static_cast<size_t>(n);
        }
        return sent == bytes.size();
    }
    bool Send(const std::string& text) {
        return Send(std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Exactly n bytes, or fewer when nothing came for timeoutMs.
    std::vector<uint8_t> Read(size_t n, int timeoutMs = 5000) {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        int err = 0;
        // The timeout starts again for each piece, so a slow sender can stretch the call well past
        // timeoutMs. A read of 0 bytes just leads to another wait.
        while (got < n && platform::WaitReadable(fd_, timeoutMs)) {
            long r = platform::SerialRead(fd_, out.data() + got, n - got, &err);
            if (r < 0) break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }
    // Bytes up to and including the first CR.
    std::string ReadLine(int timeoutMs = 5000) {
        std::string line;
        // One byte is read at a time so that nothing after the CR is taken from the next reply. A
        // result without a final CR means a timeout or a read error.
        while (line.empty() || line.back() != '\r') {
            std::vector<uint8_t> b = Read(1, timeoutMs);
            if (b.empty()) break;
            line += static_cast<char>(b[0]);
        }
        return line;
    }

  private:
    platform::SerialHandle fd_ = platform::kInvalidSerial;
};
