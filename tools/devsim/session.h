// Drives one framer over one byte channel (a TCP connection or a serial line) until the peer
// goes, the stream breaks or the process stops.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/wait.h"
#include "tools/devsim/faults.h"
#include "tools/devsim/framer.h"

namespace devsim {

class Channel {
  public:
    virtual ~Channel() = default;
    // What a wait for the channel to be readable or writable waits on.
    virtual platform::WaitItem WaitOn(bool read, bool write) const = 0;
    // Bytes read, 0 when nothing is waiting, -1 when the channel is closed or failed.
    virtual long Read(uint8_t* buffer, size_t size) = 0;
    // Bytes written, 0 when the channel cannot take more now, -1 on failure.
    virtual long Write(const uint8_t* data, size_t size) = 0;
    // True for a connection that the close-after fault may end.
    virtual bool Closable() const = 0;
    // Called after each request the framer took (answered or not): the client is active.
    virtual void RequestDone() {}
};

enum class SessionEnd { kStopped, kPeerGone, kFailed };

// stop is signalled when the process stops. The frames of a traced protocol go to the
// simulator's trace while it listens.
SessionEnd RunSession(Channel& channel, Framer& framer, FaultState& faults,
                      const platform::WakeUp& stop, Protocol protocol);

}  // namespace devsim
