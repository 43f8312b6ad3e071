// Texts of the Sy/Max error and status codes a controller returns.
#pragma once

namespace fieldbus {

// The text of a code byte; every value has one.
const char* SymaxErrorText(unsigned code);

}  // namespace fieldbus
