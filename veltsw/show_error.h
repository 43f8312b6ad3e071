// The error box of the configuration utility: a box in the lower right corner while errors
// are trapped, otherwise a line on row 25 that does not stop the user.
#pragma once

#include "platform/printf_check.h"

namespace veltsw {

// Returns 1 when the user pressed F10 (always 1 when errors are not trapped).
int ShowError(const char* message);
int ShowErrorFormat(const char* format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
// After a serial port (a COMn name or a path) failed to open: when this user lacks the
// permission, a second error that names the cause and the group to join.
void ShowPermissionAdvice(const char* portName);

}  // namespace veltsw
