/*
 * Returns an error code's description as a string of at most 255 characters.
 */
#include "platform/error_text.h"

namespace platform {

std::string SystemErrorString(int code) {
    char text[256];
    SystemErrorText(code, text, sizeof text);
    return text;
}

}  // namespace platform
