// Timing of a serial line for a channel that has none of its own (a pseudo-terminal passes
// bytes at once, whatever the baud rate): replies leave at the line's speed, so that clients
// see a pty as they would see a real line.
#pragma once
#include <chrono>
#include <cstddef>

#include "platform/serial_port.h"
#include "platform/wait.h"

namespace devsim {

class LinePacer {
  public:
    // One character takes its start, data, parity and stop bits at the line's baud rate.
    // gapChars: the quiet characters a reply waits after the request's last byte (3.5 for RTU).
    LinePacer(const platform::SerialLine& line, double gapChars);

    // Bytes of a request were read now.
    void Received(size_t count);
    // Waits until the next byte to send is due and returns how many of the count bytes waiting
    // are due by then (at least 1), or 0 when stop was signalled while waiting.
    size_t WaitDue(size_t count, const platform::WakeUp& stop);
    // count bytes of those due were sent.
    void Sent(size_t count);

  private:
    using Clock = std::chrono::steady_clock;
    Clock::duration charTime_;
    Clock::duration gap_;
    // A request's bytes are taken to travel the line from the first one seen, and no sooner
    // than a gap after the last reply ended; the reply starts a gap after the request ends.
    bool receiving_ = false;
    Clock::time_point requestStart_{};
    size_t requestBytes_ = 0;
    bool sending_ = false;
    Clock::time_point nextDue_{};   // when the next byte of the reply has fully arrived
    Clock::time_point lineFree_{};  // end of the last byte sent
};

}  // namespace devsim
