#include "veltsw/terminal.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "console/console.h"
#include "fieldbus/link.h"
#include "fieldbus/simple_port.h"
#include "platform/printf_check.h"
#include "veltsw/setup_screens.h"
#include "veltsw/show_error.h"
#include "veltsw/veltsw_state.h"

// Decisions for this system:
// - Output goes through the console kit into a scrolling 80 x 25 area rather than straight to
//   standard output: the terminal is held by the kit's screen library, and raw writes would
//   leave both out of step. The shadow then holds the terminal's text, and the menu loop's
//   RestoreScreen puts the menu screen back exactly.
// - The program takes Ctrl-C as a key (the console delivers it as the byte 0x03), so it is sent
//   like any other character; no signal handler is needed.
// - Ctrl-End leaves; End (which sends nothing here) leaves as well, for a terminal that cannot
//   send Ctrl-End.
// - The capture file is flushed whenever the terminal waits for a key, so a stop by a signal
//   loses nothing that was shown.
// - A reader thread takes every received byte off the port into a queue, so nothing is lost
//   while a prompt waits for a line or a capture file is written; the display drains the queue.

namespace veltsw {

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kExtF1 = 0x3B, kExtF5 = 0x3F, kExtF7 = 0x41, kExtF8 = 0x42, kExtF9 = 0x43,
              kExtEnd = 0x4F, kExtInsert = 0x52, kExtCtrlEnd = 0x75;
constexpr int kKeyPollMs = 20;  // how often an idle terminal looks at the keyboard
constexpr int kPortWaitCs = 2;  // how long the reader waits for a byte in one call
constexpr int kLineFeedWaitMs = 100;

// The scrolling text area.
struct Teletype {
    std::array<std::string, kRows> lines;
    int row = 0, col = 0;

    void Clear() {
        for (std::string& l : lines)
            l.assign(kCols, ' ');
        row = col = 0;
        console::ClearFrom(1, 1);
    }
    void NewLine() {
        col = 0;
        if (++row < kRows) return;
        row = kRows - 1;
        for (int r = 0; r + 1 < kRows; ++r)
            lines[static_cast<size_t>(r)] = lines[static_cast<size_t>(r) + 1];
        lines[kRows - 1].assign(kCols, ' ');
        for (int r = 0; r < kRows; ++r)
            console::PrintAt(lines[static_cast<size_t>(r)].c_str(), r + 1, 1, kCols, ' ', 0);
    }
    void Put(char c) {
        if (c == '\n') {
            NewLine();
            return;
        }
        if (c == '\r') {
            col = 0;
            return;
        }
        if (col >= kCols) NewLine();
        lines[static_cast<size_t>(row)][static_cast<size_t>(col)] = c;
        const char cell[2] = {c, '\0'};
        console::PrintAt(cell, row + 1, col + 1, 1, ' ', 0);
        ++col;
    }
    void ShowCursor() {
        console::GotoRowCol(row, col < kCols ? col : kCols - 1);
        console::ShowCursor();
    }
};

// Bytes received by the reader thread, waiting to be shown.
struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<uint8_t> bytes;
};

struct Terminal {
    Teletype screen;
    fieldbus::SimplePort* port = nullptr;
    std::mutex portMutex;  // the simple port is not shared between threads without it
    // The reader takes the port again as soon as it lets go, and a mutex promises no turn to a
    // thread waiting for it: a send counts itself here and the reader waits until none is left.
    std::mutex sendMutex;
    std::condition_variable sendDone;
    int sendsWaiting = 0;
    Received received;
    std::atomic<bool> stopReader{false};
    std::thread reader;
    bool hexOnly = false;
    int column = 1;
    std::FILE* capture = nullptr;
    std::string captureName;
    int raw = 0;
};

Terminal* g_term = nullptr;

void Print(const char* format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
void Print(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    for (const char* p = text; *p != '\0'; ++p)
        TermPut(*p);
}

void ReaderLoop(Terminal* t) {
    uint8_t buffer[4096];
    while (!t->stopReader.load()) {
        unsigned moved = 0;
        {
            std::lock_guard<std::mutex> lock(t->portMutex);
            if (t->port == nullptr) break;
            fieldbus::SioRead(t->port, kPortWaitCs, buffer, 1, &moved);
            if (moved == 1) {
                unsigned more = 0;
                fieldbus::SioRead(t->port, 0, buffer + 1, sizeof buffer - 1, &more);
                moved += more;
            }
        }
        if (moved > 0) {
            std::lock_guard<std::mutex> lock(t->received.mutex);
            t->received.bytes.insert(t->received.bytes.end(), buffer, buffer + moved);
            t->received.arrived.notify_one();
        }
        std::unique_lock<std::mutex> lock(t->sendMutex);
        t->sendDone.wait(lock, [t] { return t->sendsWaiting == 0; });
    }
}

void StartReader(Terminal* t) {
    t->stopReader = false;
    t->reader = std::thread(ReaderLoop, t);
}

void ClosePort(Terminal* t) {
    t->stopReader = true;
    if (t->reader.joinable()) t->reader.join();
    if (t->port != nullptr) {
        fieldbus::SioClose(t->port);
        t->port = nullptr;
    }
}

bool OpenPort(Terminal* t) {
    const SetupRecord& s = State().setup;
    const char* name = ComPortName(s.terminalPort);
    fieldbus::SimplePort* port = nullptr;
    const int status = fieldbus::SioOpen(name, 3, &port);
    if (status != fieldbus::SIO_OK) {
        ShowErrorFormat("Can't open port: \"%s\".  Status = %ld.", name, static_cast<long>(status));
        ShowPermissionAdvice(name);
        return false;
    }
    fieldbus::_setuart(port, BaudRate(s.terminalBaud), s.terminalDataBits ? 8 : 7,
                       s.terminalStopBits ? 2 : 1, s.terminalParity, 0);
    t->port = port;
    StartReader(t);
    return true;
}

void Send(Terminal* t, const void* bytes, unsigned count) {
    {
        std::lock_guard<std::mutex> lock(t->sendMutex);
        ++t->sendsWaiting;
    }
    {
        std::lock_guard<std::mutex> lock(t->portMutex);
        if (t->port != nullptr) {
            unsigned moved = 0;
            fieldbus::SioWrite(t->port, 100, bytes, count, &moved);
        }
    }
    {
        std::lock_guard<std::mutex> lock(t->sendMutex);
        --t->sendsWaiting;
    }
    t->sendDone.notify_all();
}

// The next received byte within timeoutMs, or -1.
int NextByte(Terminal* t, int timeoutMs) {
    std::unique_lock<std::mutex> lock(t->received.mutex);
    if (timeoutMs > 0 && t->received.bytes.empty()) {
        t->received.arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [t] { return !t->received.bytes.empty(); });
    }
    if (t->received.bytes.empty()) return -1;
    const int b = t->received.bytes.front();
    t->received.bytes.pop_front();
    return b;
}

void LineBreak(Terminal* t) {
    TermPut('\n');
    t->column = 1;
}

void ShowCode(Terminal* t, int b) {
    if (t->column > 77) LineBreak(t);
    Print("<%02X>", b);
    t->column += 4;
    if (t->column > kCols) t->column -= kCols;
}

void ShowByte(Terminal* t, int b) {
    if (t->hexOnly) {
        Print(" %02X", b);
        t->column += 3;
        if (t->column > 77) {
            TermPut('\r');
            LineBreak(t);
        }
        return;
    }
    if (t->raw || (b >= 32 && b <= 126)) {
        if (b == 7) return;
        TermPut(static_cast<char>(b));
        t->column = t->column % kCols + 1;
        return;
    }
    ShowCode(t, b);
    if (b != 13) return;
    const int next = NextByte(t, kLineFeedWaitMs);
    if (next == 10) {
        ShowCode(t, next);
        LineBreak(t);
    } else if (next < 0) {
        LineBreak(t);
    } else {
        LineBreak(t);
        if (next >= 32 && next <= 126) {
            TermPut(static_cast<char>(next));
            t->column = 2;
        } else {
            ShowCode(t, next);
        }
    }
}

// Reads a line of typed text, shown as it is typed; Enter ends it.
std::string ReadLine(Terminal* t) {
    std::string line;
    for (;;) {
        t->screen.ShowCursor();
        if (t->capture != nullptr) std::fflush(t->capture);
        const int key = console::ReadKeyCode(-1);
        if (key == console::kKeyEnter) break;
        if (key == 8 || key == 0x7F) {
            if (!line.empty()) {
                line.pop_back();
                if (t->screen.col > 0) {
                    --t->screen.col;
                    t->screen.Put(' ');
                    --t->screen.col;
                }
            }
            continue;
        }
        if (key >= 32 && key <= 126 && line.size() < 200) {
            line.push_back(static_cast<char>(key));
            TermPut(static_cast<char>(key));
        }
    }
    TermPut('\n');
    return line;
}

void SendHexSequence(Terminal* t) {
    Print("Enter hex codes to send: ");
    const std::string line = ReadLine(t);
    size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    uint8_t byte = 0;
    bool digits = false;  // whether the byte in progress has a digit
    for (; i < line.size(); ++i) {
        const char c = line[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit >= 0) {
            byte = static_cast<uint8_t>((byte << 4) | digit);
            digits = true;
        } else if (c == ' ') {
            Send(t, &byte, 1);
            byte = 0;
            digits = false;
        } else {
            Print("Invalid character in hex sequence: %02X\n", static_cast<unsigned char>(c));
            return;
        }
    }
    // An empty line, or one ending in a space, has no byte in progress.
    if (digits) Send(t, &byte, 1);
}

void StartCapture(Terminal* t) {
    if (t->capture != nullptr) {
        Print("\nCapture file: \"%s\" already open. Type F8 to close.\n", t->captureName.c_str());
        return;
    }
    if (t->captureName.empty()) {
        Print("\nCapture to file? ");
    } else {
        Print("\nCapture to file (CR=\"%s\")? ", t->captureName.c_str());
    }
    const std::string line = ReadLine(t);
    if (!line.empty()) t->captureName = line;
    std::FILE* f = t->captureName.empty() ? nullptr : std::fopen(t->captureName.c_str(), "w");
    if (f == nullptr) {
        Print("Unable to open file: \"%s\" for write.\n", t->captureName.c_str());
        return;
    }
    Print("Copying output to: \"%s\". Type F8 to end capture.\n", t->captureName.c_str());
    t->capture = f;
}

void EndCapture(Terminal* t) {
    if (t->capture == nullptr) {
        Print("\nCapture file not open. Type F7 to begin capture.\n");
        return;
    }
    Print("\nCapture file: \"%s\" closed.\n", t->captureName.c_str());
    std::fclose(t->capture);
    t->capture = nullptr;
}

void ClearAndGreet(Terminal* t, bool full) {
    t->screen.Clear();
    const SetupRecord& s = State().setup;
    if (full && s.terminalPort != s.linkPort)
        Print("NOTE: The terminal emulator is using %s\n", ComPortName(s.terminalPort));
    Print("Type contrl-End to exit terminal.  Type F7 to begin capture to a file.\n");
    Print("Type F9 to change terminal communication setup.\n");
    if (full) Print("Type F5 to toggle hex-only output.\n");
    Print("To send hex sequence, type INSERT key, enter hex codes, type ENTER.\n");
}

// Acts on one key; false when the terminal ends.
bool HandleKey(Terminal* t, int key) {
    if (key < console::kExtendedKey) {
        const uint8_t byte = static_cast<uint8_t>(key);
        Send(t, &byte, 1);
        return true;
    }
    const int ext = key - console::kExtendedKey;
    switch (ext) {
        case kExtF5:
            LineBreak(t);
            t->hexOnly = !t->hexOnly;
            Print("\nHEX %s\n", t->hexOnly ? "ON" : "OFF");
            t->column = 1;
            break;
        case kExtF7:
            StartCapture(t);
            t->column = 1;
            break;
        case kExtF8:
            EndCapture(t);
            t->column = 1;
            break;
        case kExtF9:
            ClosePort(t);
            ConfigureTerminal(1);
            OpenPort(t);
            ClearAndGreet(t, false);
            break;
        case kExtInsert:
            SendHexSequence(t);
            break;
        case kExtCtrlEnd:
        case kExtEnd:
            return false;
        default:
            if (ext >= kExtF1 && ext < kExtF1 + 4) {
                const char sequence[3] = {'\x1b', 'O', static_cast<char>('P' + ext - kExtF1)};
                Send(t, sequence, 3);
            }
    }
    return true;
}

}  // namespace

void TermPut(char c) {
    if (g_term == nullptr) return;
    if (g_term->capture != nullptr) std::fputc(c, g_term->capture);
    g_term->screen.Put(c);
}

fieldbus::LinkHandle* RunTerminal(int raw) {
    VeltswState& st = State();
    EnsureComPorts();
    const bool tookLinkPort = st.link != nullptr && st.setup.terminalPort == st.setup.linkPort &&
                              st.setup.connectionType != kConnectModbusTcp;
    if (tookLinkPort) CloseOpenLink();
    Terminal t;
    t.raw = raw;
    g_term = &t;
    if (OpenPort(&t)) {
        ClearAndGreet(&t, true);
        for (;;) {
            // Shown bytes first; the keyboard is looked at between chunks so a burst does not
            // shut it out, and waited on (not polled) when the line is quiet.
            int shown = 0;
            int b;
            while (shown < 256 && (b = NextByte(&t, 0)) >= 0) {
                ShowByte(&t, b);
                ++shown;
            }
            t.screen.ShowCursor();
            if (t.capture != nullptr) std::fflush(t.capture);
            const int key = console::ReadKeyCode(shown > 0 ? 0 : kKeyPollMs);
            if (key != 0 && !HandleKey(&t, key)) break;
        }
        if (t.capture != nullptr) EndCapture(&t);
        ClosePort(&t);
    }
    g_term = nullptr;
    console::HideCursor();
    console::MarkScreenDirty();
    if (tookLinkPort) ConnectLink();
    return st.link;
}

}  // namespace veltsw
