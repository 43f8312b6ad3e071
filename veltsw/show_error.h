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

// A message on row 25 (an error when errors are not trapped, or a notice such as "done"): it
// stays until the next key or the next message, also across the menu loop's screen restore.
void ShowNotice(const char* message);
// Puts the row-25 message back after the screen behind it was restored.
void RedrawBottomMessage();
// Blanks the row-25 message area on the screen, keeping the message for RedrawBottomMessage.
void HideBottomMessage();

}  // namespace veltsw
