// The SUMMARY of a trace line: what a frame says, decoded by its transport ("read 4x 100..119
// unit 1", "reply 20 registers", "exception 2 Illegal Data Address", "dropped: bad CRC"), the
// round trip of a reply in milliseconds, and the record's extra words.
#pragma once
#include <string>

#include "traffic/frame_record.h"

namespace traffic {

std::string frameSummary(const FrameRecord& record);

// The words of a drop reason, as they follow "dropped: ".
const char* dropReasonText(DropReason reason);

}  // namespace traffic
