#include "veltsw/show_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "platform/device_permission.h"
#include "platform/serial_port.h"
#include "veltsw/veltsw_state.h"

namespace veltsw {

namespace {
constexpr int kMaxMessage = 74;  // so that the box fits on the screen
}

int ShowError(const char* message) {
    char text[kMaxMessage + 1];
    std::snprintf(text, sizeof text, "%s", message != nullptr ? message : "");
    if (State().setup.trapErrors != kYes) {
        console::PrintAt(text, 25, 40, 40, ' ', console::kStyleAlert);
        return 1;
    }
    const int length = static_cast<int>(std::strlen(text));
    console::Window* w = console::OpenWindow(22, 75 - length, 24, 79, "ERROR");
    console::PrintAt(text, 23, 77 - length, 0, ' ', console::kStyleAlert);
    int key;
    do {
        console::Beep();
        key = console::GetKey();
    } while (key != console::KEY_F10 && key != console::kKeyEscape);
    console::CloseWindow(&w);
    return key == console::KEY_F10 ? 1 : 0;
}

int ShowErrorFormat(const char* format, ...) {
    char text[136];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return ShowError(text);
}

void ShowPermissionAdvice(const char* portName) {
    const std::string advice =
        platform::DevicePermissionAdvice(platform::ResolvePortName(portName));
    if (!advice.empty()) ShowError(advice.c_str());
}

}  // namespace veltsw
