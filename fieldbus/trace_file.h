// A trace file: a listener that writes every frame it hears as one trace line (traffic/
// trace_line.h) with the local time of day the frame was seen, to a file or standard error.
#pragma once
#include <mutex>
#include <string>

#include "platform/log_file.h"
#include "traffic/frame_tap.h"

namespace fieldbus {

class TraceFile : public traffic::FrameListener {
  public:
    // "-" is standard error; any other name is created or emptied. False with the reason
    // ("cannot create trace file NAME: REASON") when it cannot be.
    bool open(const std::string& name, std::string* error);
    void onFrame(const traffic::FrameRecord& record) override;

  private:
    std::mutex mutex_;  // frames come from the caller's thread and from reader threads
    platform::LogFile file_;
};

}  // namespace fieldbus
