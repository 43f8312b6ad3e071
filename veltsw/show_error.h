// The error box of the configuration utility: a box in the lower right corner while errors
// are trapped, otherwise a line on row 25 that does not stop the user.
#pragma once

namespace veltsw {

// Returns 1 when the user pressed F10 (always 1 when errors are not trapped).
int ShowError(const char* message);
int ShowErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace veltsw
