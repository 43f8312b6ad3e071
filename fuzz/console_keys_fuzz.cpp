// Key bytes as the console delivers them (plain bytes and 0xE0 / 0x00 prefixed codes) into the
// kit's key folding and the line editor, on the in-memory console.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "platform/memory_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static platform::MemoryConsole screen;
    static bool opened = console::ScreenOpen(&screen) != 0;
    if (!opened) return 0;
    // The first bytes choose the editor's flags and width; the rest is typed, then enough
    // Escapes that the editor always ends before the script runs dry.
    uint32_t flags = static_cast<uint32_t>(data[0] | (data[1] << 8)) & 0x17FFF;
    int width = 1 + data[2] % 60;
    screen.Type(std::string(reinterpret_cast<const char*>(data + 3), size - 3));
    screen.Type(std::string(64, 27));
    char buffer[64] = "preset";
    const char terminators[] = {13, 27, 0};
    while (screen.PendingKeys() > 0) {
        if (console::EditLine(buffer, 5, 10, width, '_', " -~", terminators, flags) == 27) break;
    }
    while (screen.PendingKeys() > 0)
        console::PollKey();
    return 0;
}
