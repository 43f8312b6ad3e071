#include "platform/error_text.h"

#include <cstdio>
#include <cstring>

namespace platform {

void SystemErrorText(int err, char* out, size_t size) {
    if (size == 0) return;
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    std::snprintf(out, size, "%s", text ? text : "Unknown error");
}

}  // namespace platform
