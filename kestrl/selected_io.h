// Reads and writes of the register kind that the command line selected.
#pragma once
#include <cstdint>

#include "kestrl/viewer_options.h"

namespace kestrl {

int ReadSelected(const ViewerOptions& o, fieldbus::LinkHandle* h, unsigned first, unsigned count,
                 uint16_t* words);
int WriteSelected(const ViewerOptions& o, fieldbus::LinkHandle* h, unsigned first, unsigned count,
                  uint16_t* words);

}  // namespace kestrl
