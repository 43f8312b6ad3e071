// The bytes a serial line drops while it is held after a timeout (quiet_gap.h), gathered into
// one run for the wire tap: a late reply arrives in several reads, and is one dropped frame
// once the line has been quiet for kQuietMs. Stream thread only; nothing is kept while the tap
// has no listener.
#pragma once
#include <cstdint>

#include "desktop/engine/internal/quiet_gap.h"
#include "desktop/engine/wire_tap.h"

namespace engine {

class LateRun {
  public:
    static constexpr int32_t kQuietMs = QuietGap::kMinimumMs;
    static constexpr int32_t kMaxRun = 512;

    void add(WireTap& tap, const uint8_t* bytes, int32_t length);
    // Reports the run (at the stream's idle ticks) once no byte came for kQuietMs.
    void flushIfQuiet(WireTap& tap);
    // Reports the run now (the line carries other traffic again).
    void flush(WireTap& tap);

  private:
    uint8_t run_[kMaxRun];
    int32_t length_ = 0;
    uint32_t lastMs_ = 0;
};

}  // namespace engine
