// A serial port with a reader/writer thread. Bytes queued with sendBytes() go out in call
// order; bytes queued while a write is under way go out together in the next write. Received
// bytes are handed to onReceive() as soon as they arrive, at most one read chunk at a time;
// while the connection expects more bytes of a frame (bytesDue()), the port is left alone until
// all but the last of them are due.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/engine/internal/byte_stream.h"
#include "platform/serial_port.h"
#include "platform/wait.h"

namespace engine {

class SerialStream : public ByteStream {
  public:
    // Parity: 0 none, 1 odd, 2 even. Stop bits: 0 one, 2 two. Read chunk: bytes per read, at
    // least 8. RTS mode: 1 on, 3 toggled around each transmission (where the driver can).
    // Port names are device paths or "COMn:" (see platform::ResolvePortName).
    SerialStream(const char* portName, int32_t baud, int32_t parity, int32_t dataBits,
                 int32_t stopBits, int32_t readChunk, int32_t rtsMode);
    ~SerialStream() override;

    static constexpr int32_t kTransmitBufferSize = 65536;
    static constexpr int32_t kRtsOn = 1;
    static constexpr int32_t kRtsToggle = 3;
    // Bytes read at most per wake-up of the thread: four of the longest RTU frames.
    static constexpr int32_t kMostReadPerWake = 1024;

    // Opens (or reopens) the port and starts the reader thread. False with the reason in the
    // error text when the port cannot be used. Once open, a port that goes away (a USB adapter
    // unplugged, a device path re-created) is closed, and the thread opens it again by its
    // name at every idle tick until it is back; meanwhile sends fail with
    // kStatusPortUnavailable.
    bool open();
    // Stops the thread, then closes the port. Safe to call more than once.
    void close();

    // 0 when queued, -38 when the port is not open, -260 while a lost port is being reopened,
    // -39 when the transmit buffer would overflow (nothing is queued then).
    int32_t sendBytes(int32_t length, const uint8_t* bytes);
    // The port's inter-byte time. Received bytes are delivered as soon as they arrive, so the
    // reader does not wait for it; it paces the idle ticks instead (at least every 10 ms, at
    // most every 100 ms).
    void setReadInterval(int32_t ms) { readInterval_ = ms; }
    int32_t readInterval() const { return readInterval_; }
    bool streamOpen() const { return port_.load() != platform::kInvalidSerial; }
    // True while the port has gone away and the thread waits for it to come back.
    bool portLost() const { return lost_.load(); }

  private:
    void run();
    // Opens the named port and applies the line; kInvalidSerial with the error text set.
    platform::SerialHandle openPort();
    // The port failed under the thread: closes it; sends fail until reopenLost() succeeds.
    void portGone(platform::SerialHandle port);
    platform::SerialHandle reopenLost();
    // Writes what the port takes now; with the lock held.
    void writeLocked();
    // How long the port may be left alone once a frame needs `due` more bytes: all but the
    // last of them cannot be in sooner, so one wake-up takes many bytes instead of one each,
    // and the last is waited for on the port, so the frame still ends as soon as it is in.
    // Whole milliseconds before the bytes are due, and never longer than the gap between
    // frames, so that a length read from a damaged header delays nothing by more than that.
    int holdFor(int32_t due) const;

    const std::string portName_;
    platform::SerialLine line_;
    const int32_t readChunk_;
    const int32_t rtsMode_;
    std::atomic<int32_t> readInterval_{100};

    std::atomic<platform::SerialHandle> port_{platform::kInvalidSerial};
    std::thread thread_;
    platform::WakeUp wake_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lost_{false};
    std::unique_ptr<uint8_t[]> readBuffers_[2];

    std::mutex lock_;  // transmit buffer, count and write idle flag
    uint8_t transmit_[kTransmitBufferSize];
    uint32_t transmitCount_ = 0;
    bool writeIdle_ = true;
};

}  // namespace engine
