// Chooses and opens KESTRL's one connection from the address text.
#pragma once
#include <cstdio>

#include "kestrl/viewer_options.h"

namespace kestrl {

// Upper-cases the address (a serial device path stays as typed), opens the connection it names
// and applies the port settings. Returns kContinue with o->handle set, or an exit status.
int OpenConnection(ViewerOptions* o, FILE* out);

}  // namespace kestrl
