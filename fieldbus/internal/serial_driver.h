// The port and reader/writer thread behind a serial handle. One thread per handle waits on the
// port and a wake-up, feeds received bytes to the handle's receive handler, reports
// the end of a burst after the inter-character quiet time, and writes what the transmit source
// gives in chunks of the handle's write chunk size.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "fieldbus/internal/link_handle.h"
#include "platform/event.h"
#include "platform/serial_port.h"
#include "platform/wait.h"

namespace fieldbus {

constexpr size_t kChunkBufferSize = 258;

struct SerialDriver {
    platform::SerialHandle port = platform::kInvalidSerial;
    std::thread thread;
    std::atomic<bool> running{false};  // cleared by the thread as its last act
    std::atomic<bool> stop{false};
    // Until when a stopping thread still sends what is due (an acknowledgement, the rest of a
    // frame); set before `stop`.
    std::atomic<int64_t> stopByUs{0};
    std::atomic<bool> kick{false};  // a writer kick waits for the thread
    platform::WakeUp wake;
    platform::Event firstReadPosted{platform::Event::kManual};
    // Quiet time on the line that ends a burst; changed by the line settings.
    std::atomic<int> interCharMs{20};
    // Time one character takes on the line; a write counts as done once its bytes had time to
    // leave, so a pty (which ignores the baud rate) and the kernel's output buffer both move at
    // line speed, and a protocol that paces itself with bytes keeps its timing.
    std::atomic<int> charMicros{1146};
    platform::SerialLine line;  // caller's thread only

    // The write buffer: used only by the reader thread.
    uint8_t writeBuf[kChunkBufferSize] = {};
    uint16_t writeLen = 0;
    uint16_t writeDone = 0;  // bytes of the pending write the port has taken
    bool writePending = false;

    // Reader thread only.
    uint8_t readBuf[kChunkBufferSize] = {};
    bool readFailed = false;
    bool draining = false;  // the port took the whole write; the line is still sending it
    std::chrono::steady_clock::time_point lineFreeAt{};
    bool writeFailed = false;
};

// Inter-character read timeout for a baud rate: 20 ms at 9600, 12 ms at 19200.
inline int InterCharMillis(int baud) {
    return static_cast<int>((4LL * baud + 153996) / baud);
}

// Asks the thread to start sending when no write is pending (any thread).
void KickWriter(LinkHandle* h);

}  // namespace fieldbus
