// A small program on the terminal console for checking the terminal device by hand (under
// tmux) and from the terminal test: it shows the last key, opens windows, an error box and a
// field. With DEMO_REPORT_FD set, it reports each key code on that descriptor once the terminal
// has been sent the screen's update for it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"

using namespace console;

namespace {

int g_refreshes = 0;
FILE* g_report = nullptr;

void DrawStatic() {
    PrintAt("CONSOLE KIT DEMO", 1, 1, 80, ' ', kPrintCentre | kStyleInverse);
    PrintAt("Tessaly R&D", 2, 1, 0, ' ', 0);
    PrintAt("w window  e error  f field  r refresh  Esc quit", 25, 1, 80, ' ', kStyleInverse);
    DrawBox(7, 5, 12, 40, 1);
    PrintAt("bright", 14, 5, 0, ' ', kStyleBright);
    PrintAt("alert", 14, 15, 0, ' ', kStyleAlert | kStyleBright | kStyleInverse);
}

void DrawStatus(int key) {
    PrintAtFormat("Last key: %02X", 3, 1, 20, ' ', kStyleBright, key);
    PrintAtFormat("Insert mode: %s", 4, 1, 20, ' ', 0, InsertMode() ? "ON" : "OFF");
    PrintAtFormat("Refreshes: %d", 5, 1, 20, ' ', 0, g_refreshes);
}

void Report(const char* what, int key) {
    if (g_report == nullptr) return;
    FlushScreen();  // the screen is up to date before the report goes out
    std::fprintf(g_report, "%s %02X\n", what, key);
    std::fflush(g_report);
}

}  // namespace

int main() {
    if (const char* fd = std::getenv("DEMO_REPORT_FD")) g_report = fdopen(std::atoi(fd), "w");
    if (!ScreenOpen()) {
        ScreenClose();
        std::puts("console_demo: this is no terminal");
        return 1;
    }
    DrawStatic();
    DrawStatus(0);
    Report("ready", 0);
    for (;;) {
        int key = GetKey();
        if (key == kKeyEscape) break;
        if (key == 'w') {
            Window* w = OpenWindow(8, 20, 16, 60, "A WINDOW");
            PrintAt("Any key closes this window.", 11, 25, 0, ' ', 0);
            Report("window", key);
            GetKey();
            CloseWindow(&w);
        } else if (key == 'e') {
            Report("error", key);
            ErrorBox("Something went wrong");
        } else if (key == 'f') {
            char text[21] = "edit me";
            Report("field", key);
            int end = EditLine(text, 20, 10, 20, '.', " -~", "\r\x1b", kEditKeepText | 2);
            PrintAtFormat("Field: [%s] ended by %02X", 21, 10, 60, ' ', 0, text, end);
        } else if (key == 'r') {
            for (int i = 0; i < 100; ++i)
                DrawStatic();
            ++g_refreshes;
        }
        DrawStatus(key);
        Report("key", key);
    }
    ScreenClose();
    std::puts("console_demo: bye");
    return 0;
}
