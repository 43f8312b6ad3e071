/*
 * Opens the trace output and turns each frame record into one line stamped with local time. One
 * mutex covers both opening and writing, so lines from several threads do not mix.
 */
#include "fieldbus/trace_file.h"

#include <chrono>

#include "platform/local_time.h"
#include "traffic/monotonic_clock.h"
#include "traffic/trace_line.h"

namespace fieldbus {

bool TraceFile::open(const std::string& name, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (name == "-") {
        file_.useStandardError();
        return true;
    }
    std::string why;
    if (file_.open(name, &why)) return true;
    *error = "cannot create trace file " + name + ": " + why;
    return false;
}

void TraceFile::onFrame(const traffic::FrameRecord& record) {
    // The wall clock of the moment the frame was seen: now, less the time since then.
    const std::int64_t age = traffic::MonotonicMicros() - record.monotonicMicros;
    // With the monotonic clock at 5,200,000 and a record at 5,000,000, 200,000 microseconds are
    // taken off.
    const auto seen = std::chrono::system_clock::now() - std::chrono::microseconds(age);
    const std::string line = traffic::traceLine(record, platform::LocalMicrosOfDay(seen));
    // Formatting stays outside the lock, so threads may write lines out of frame order.
    std::lock_guard<std::mutex> lock(mutex_);
    file_.writeLine(line);
}

}  // namespace fieldbus
