// The console device on a terminal through ncursesw. It keeps its own copy of the 80 x 25 cells
// so that it can repaint after a resize, and it folds terminal key sequences into the bytes a
// PC console reports (a 0xE0 prefix and the extended key code for function and editing keys).
#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "platform/console_device.h"
#include "platform/cp437.h"

namespace platform {
namespace {

// Extended key codes of the PC keyboard.
constexpr int kExtF1 = 0x3B, kExtHome = 0x47, kExtUp = 0x48, kExtPgUp = 0x49, kExtLeft = 0x4B,
              kExtRight = 0x4D, kExtEnd = 0x4F, kExtDown = 0x50, kExtPgDn = 0x51, kExtInsert = 0x52,
              kExtDelete = 0x53, kExtCtrlEnd = 0x75;

// Ctrl-End as xterm (and tmux, which speaks xterm's keys), its older forms, rxvt and screen
// send it; terminal descriptions rarely name it.
const char* const kCtrlEndSequences[] = {"\x1b[1;5F", "\x1b[4;5~", "\x1b[8;5~", "\x1bO5F",
                                         "\x1b[5F",   "\x1b[8^",   "\x1b[4^"};

// What a fatal signal needs to put the terminal back: prepared while the screen opens, used by
// the handler with write() and tcsetattr() only.
struct SignalRestore {
    volatile sig_atomic_t active = 0;
    termios saved{};
    char sequence[256] = {};
    size_t length = 0;
    struct sigaction oldInt = {}, oldTerm = {}, oldHup = {}, oldWinch = {};
    // A resize is reported through this pipe, so that a wait for keys wakes up for it.
    int winchPipe[2] = {-1, -1};
};
SignalRestore g_restore;

void OnWindowChange(int) {
    int saved = errno;
    ssize_t ignored = write(g_restore.winchPipe[1], "w", 1);
    (void)ignored;
    errno = saved;
}

void OnFatalSignal(int sig) {
    if (g_restore.active) {
        ssize_t ignored = write(STDOUT_FILENO, g_restore.sequence, g_restore.length);
        (void)ignored;
        tcsetattr(STDIN_FILENO, TCSANOW, &g_restore.saved);
        g_restore.active = 0;
    }
    // SA_RESETHAND has put the default action back: deliver the signal again to end.
    raise(sig);
}

void AppendCapability(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    size_t n = std::strlen(s);
    if (g_restore.length + n >= sizeof g_restore.sequence) return;
    std::memcpy(g_restore.sequence + g_restore.length, s, n);
    g_restore.length += n;
}

void InstallSignal(int sig, struct sigaction* old) {
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, old);
}

void RestoreSignal(int sig, const struct sigaction* old) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    // Leave alone a handler that the program installed after us.
    if (now.sa_handler == OnFatalSignal) sigaction(sig, old, nullptr);
}

// Win32 colour index (bit 0 blue, 1 green, 2 red) to a curses colour.
short CursesColour(int win) {
    return static_cast<short>(((win & 1) ? COLOR_BLUE : 0) | ((win & 2) ? COLOR_GREEN : 0) |
                              ((win & 4) ? COLOR_RED : 0));
}

// Console attributes of the eight style codes: background in the high nibble.
constexpr int kStyleAttribute[8] = {0x17, 0x71, 0x1E, 0x7E, 0x1C, 0x7C, 0x1C, 0x6C};

wchar_t AsciiFallback(uint8_t c) {
    if (c >= 0x20 && c < 0x7F) return c;
    switch (c) {
        case 0xC9:
        case 0xBB:
        case 0xC8:
        case 0xBC:
        case 0xDA:
        case 0xBF:
        case 0xC0:
        case 0xD9:
            return L'+';
        case 0xCD:
        case 0xC4:
            return L'-';
        case 0xBA:
        case 0xB3:
            return L'|';
        case 0x00:
            return L' ';
        default:
            return L'?';
    }
}

class TerminalConsole : public ConsoleDevice {
  public:
    ~TerminalConsole() override { Close(); }

    bool Open() override;
    void Close() override;
    void Put(int row, int col, const unsigned char* text, int length, int style) override;
    void ClearFrom(int row, int col) override;
    void SetCursor(int row, int col) override {
        cursorRow_ = row;
        cursorCol_ = col;
    }
    void SetCursorVisible(bool visible) override { cursorVisible_ = visible; }
    void Bell() override {
        if (open_) beep();
    }
    void Invalidate() override { invalidated_ = true; }
    void Flush() override;
    int ReadByte(int timeoutMs) override;
    void SetCtrlCAsKey(bool asKey) override;

  private:
    struct Cell {
        uint8_t ch = ' ';
        uint8_t style = 0;
    };

    void SetUpColours();
    void DrawCells(int row, int col, int length);
    void CheckSize();
    void RecheckSize();
    bool LastRowUsed() const;
    bool SwallowEscapeSequence();
    void HandleResize();
    int Translate(int rc, wint_t ch);
    void ShowGrowMessage();
    void RepaintAll();
    int TranslateKey(wint_t code);
    void BindCtrlEnd();
    void ApplyInputMode();

    SCREEN* screen_ = nullptr;
    bool ctrlCAsKey_ = false;
    std::vector<int> ctrlEndCodes_;  // curses key codes that mean Ctrl-End
    bool open_ = false;
    bool utf8_ = false;
    bool colours_ = false;
    bool tooSmall_ = false;
    bool invalidated_ = false;
    int cursorRow_ = 0, cursorCol_ = 0;
    bool cursorVisible_ = false;
    int cursorShown_ = -1;  // what curs_set last got
    attr_t attrs_[8] = {};
    short pairs_[8] = {};
    Cell cells_[kConsoleRows][kConsoleCols];
    std::deque<int> pending_;
};

bool TerminalConsole::Open() {
    if (open_) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;

    // Box drawing needs a UTF-8 character type; fall back to ASCII frames without one.
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!utf8_ && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    }

    tcgetattr(STDIN_FILENO, &g_restore.saved);
    if (pipe2(g_restore.winchPipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    // Installed before the screen opens, so that ncurses leaves resizes to us.
    struct sigaction winch {};
    winch.sa_handler = OnWindowChange;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &winch, &g_restore.oldWinch);
    // Our handlers go in before the screen opens, so that ncurses installs none of its own
    // (which would outlive the screen); they do nothing until the restore sequence is ready.
    g_restore.active = 0;
    InstallSignal(SIGINT, &g_restore.oldInt);
    InstallSignal(SIGTERM, &g_restore.oldTerm);
    InstallSignal(SIGHUP, &g_restore.oldHup);
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
        RestoreSignal(SIGINT, &g_restore.oldInt);
        RestoreSignal(SIGTERM, &g_restore.oldTerm);
        RestoreSignal(SIGHUP, &g_restore.oldHup);
        sigaction(SIGWINCH, &g_restore.oldWinch, nullptr);
        close(g_restore.winchPipe[0]);
        close(g_restore.winchPipe[1]);
        return false;
    }
    set_term(screen_);
    open_ = true;

    ApplyInputMode();
    noecho();
    nonl();  // Enter reads as 13, Ctrl-J as 10
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(25);
    BindCtrlEnd();
    SetUpColours();

    g_restore.length = 0;
    AppendCapability("sgr0");
    AppendCapability("cnorm");
    AppendCapability("rmkx");
    AppendCapability("rmcup");
    g_restore.active = 1;

    curs_set(0);
    cursorShown_ = 0;
    werase(stdscr);
    CheckSize();
    if (tooSmall_) {
        ShowGrowMessage();
    } else {
        RepaintAll();
    }
    return true;
}

void TerminalConsole::Close() {
    if (!open_) return;
    open_ = false;
    g_restore.active = 0;
    RestoreSignal(SIGINT, &g_restore.oldInt);
    RestoreSignal(SIGTERM, &g_restore.oldTerm);
    RestoreSignal(SIGHUP, &g_restore.oldHup);
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_restore.saved);
    sigaction(SIGWINCH, &g_restore.oldWinch, nullptr);
    close(g_restore.winchPipe[0]);
    close(g_restore.winchPipe[1]);
    g_restore.winchPipe[0] = g_restore.winchPipe[1] = -1;
}

void TerminalConsole::SetCtrlCAsKey(bool asKey) {
    ctrlCAsKey_ = asKey;
    if (open_) ApplyInputMode();
}

// Raw mode passes Ctrl-C (and the other signal keys) as bytes; cbreak keeps them signals.
// Termination by a signal from outside restores the terminal either way.
void TerminalConsole::ApplyInputMode() {
    if (ctrlCAsKey_) {
        raw();
    } else {
        cbreak();
    }
}

void TerminalConsole::BindCtrlEnd() {
    ctrlEndCodes_.clear();
    int spare = 0;  // a code no sequence uses, for those the description does not name
    for (const char* sequence : kCtrlEndSequences) {
        const int known = key_defined(sequence);
        if (known > 0) {
            ctrlEndCodes_.push_back(known);
            continue;
        }
        if (known < 0) continue;  // a prefix of a longer named sequence: leave it alone
        if (spare == 0) {
            spare = KEY_MAX + 1;
            while (spare < KEY_MAX + 4096 && has_key(spare))
                ++spare;
            ctrlEndCodes_.push_back(spare);
        }
        define_key(sequence, spare);
    }
}

void TerminalConsole::SetUpColours() {
    colours_ = has_colors();
    if (colours_) start_color();
    bool sixteen = colours_ && COLORS >= 16;
    for (int s = 0; s < 8; ++s) {
        int a = kStyleAttribute[s];
        attrs_[s] = A_NORMAL;
        pairs_[s] = 0;
        if (colours_) {
            short fg = CursesColour(a & 7);
            short bg = CursesColour((a >> 4) & 7);
            if (a & 0x08) {
                if (sixteen) {
                    fg = static_cast<short>(fg + 8);
                } else {
                    attrs_[s] |= A_BOLD;
                }
            }
            pairs_[s] = static_cast<short>(s + 1);
            init_pair(pairs_[s], fg, bg);
        } else {
            if (s & 1) attrs_[s] |= A_REVERSE;
            if (s & 2) attrs_[s] |= A_BOLD;
            if (s & 4) attrs_[s] |= A_UNDERLINE;
        }
    }
}

void TerminalConsole::DrawCells(int row, int col, int length) {
    if (!open_ || tooSmall_ || row >= LINES) return;
    cchar_t line[kConsoleCols];
    int n = 0;
    for (int i = 0; i < length; ++i) {
        const Cell& cell = cells_[row][col + i];
        wchar_t wc[2] = {
            utf8_ ? static_cast<wchar_t>(Cp437ToUnicode(cell.ch)) : AsciiFallback(cell.ch), 0};
        setcchar(&line[n++], wc, attrs_[cell.style], pairs_[cell.style], nullptr);
    }
    mvwadd_wchnstr(stdscr, row, col, line, n);
}

void TerminalConsole::Put(int row, int col, const unsigned char* text, int length, int style) {
    if (row < 0 || row >= kConsoleRows || length <= 0) return;
    int first = col < 0 ? -col : 0;
    int last = col + length > kConsoleCols ? kConsoleCols - col : length;
    if (first >= last) return;
    for (int i = first; i < last; ++i) {
        cells_[row][col + i].ch = text[i];
        cells_[row][col + i].style = static_cast<uint8_t>(style & 7);
    }
    DrawCells(row, col + first, last - first);
    if (row == kConsoleRows - 1) RecheckSize();
}

void TerminalConsole::ClearFrom(int row, int col) {
    if (row < 0) row = 0, col = 0;
    for (int r = row; r < kConsoleRows; ++r) {
        int from = r == row ? (col < 0 ? 0 : col) : 0;
        if (from >= kConsoleCols) continue;
        for (int c = from; c < kConsoleCols; ++c)
            cells_[r][c] = Cell{};
        DrawCells(r, from, kConsoleCols - from);
    }
    RecheckSize();
}

void TerminalConsole::Flush() {
    if (!open_ || tooSmall_) return;
    if (invalidated_) {
        clearok(curscr, TRUE);
        invalidated_ = false;
    }
    bool show = cursorVisible_ && cursorRow_ >= 0 && cursorRow_ < kConsoleRows && cursorCol_ >= 0 &&
                cursorCol_ < kConsoleCols;
    if (show) {
        leaveok(stdscr, FALSE);
        wmove(stdscr, cursorRow_, cursorCol_);
    } else {
        leaveok(stdscr, TRUE);
    }
    if (cursorShown_ != (show ? 1 : 0)) {
        curs_set(show ? 1 : 0);
        cursorShown_ = show ? 1 : 0;
    }
    wrefresh(stdscr);
}

// A terminal one row short still shows everything while nothing is drawn on the last row.
bool TerminalConsole::LastRowUsed() const {
    for (const Cell& cell : cells_[kConsoleRows - 1])
        if (cell.ch != ' ' || cell.style != 0) return true;
    return false;
}

void TerminalConsole::CheckSize() {
    tooSmall_ =
        COLS < kConsoleCols || LINES < kConsoleRows - 1 || (LINES < kConsoleRows && LastRowUsed());
}

// After the last row changed: a terminal one row short may have become too small, or fit again.
void TerminalConsole::RecheckSize() {
    if (!open_ || LINES >= kConsoleRows) return;
    const bool was = tooSmall_;
    CheckSize();
    if (tooSmall_ && !was) ShowGrowMessage();
    if (!tooSmall_ && was) RepaintAll();
}

void TerminalConsole::ShowGrowMessage() {
    char text[96];
    std::snprintf(text, sizeof text, "Please enlarge the terminal to 80 x 25 (it is %d x %d).",
                  COLS, LINES);
    werase(stdscr);
    mvwaddnstr(stdscr, LINES / 2, 0, text, COLS);
    leaveok(stdscr, TRUE);
    curs_set(0);
    cursorShown_ = 0;
    wrefresh(stdscr);
}

void TerminalConsole::RepaintAll() {
    werase(stdscr);
    for (int r = 0; r < kConsoleRows; ++r)
        DrawCells(r, 0, kConsoleCols);
    invalidated_ = true;
    Flush();
}

int TerminalConsole::TranslateKey(wint_t code) {
    int ext = 0;
    for (int c : ctrlEndCodes_) {
        if (static_cast<wint_t>(c) == code) {
            pending_.push_back(kExtCtrlEnd);
            return 0xE0;
        }
    }
    if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(10))) {
        ext = kExtF1 + static_cast<int>(code - KEY_F(1));
    } else {
        switch (code) {
            case KEY_DOWN:
                ext = kExtDown;
                break;
            case KEY_UP:
                ext = kExtUp;
                break;
            case KEY_LEFT:
                ext = kExtLeft;
                break;
            case KEY_RIGHT:
                ext = kExtRight;
                break;
            case KEY_HOME:
            case KEY_A1:
            case KEY_FIND:
                ext = kExtHome;
                break;
            case KEY_END:
            case KEY_C1:
            case KEY_SELECT:
                ext = kExtEnd;
                break;
            case KEY_NPAGE:
            case KEY_C3:
                ext = kExtPgDn;
                break;
            case KEY_PPAGE:
            case KEY_A3:
                ext = kExtPgUp;
                break;
            case KEY_IC:
                ext = kExtInsert;
                break;
            case KEY_DC:
                ext = kExtDelete;
                break;
            case KEY_BACKSPACE:
                return 8;
            case KEY_ENTER:
                return 13;
            default:
                return kNoKey;  // other keys mean nothing here
        }
    }
    pending_.push_back(ext);
    return 0xE0;
}

void TerminalConsole::HandleResize() {
    char drain[64];
    while (read(g_restore.winchPipe[0], drain, sizeof drain) > 0) {
    }
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resize_term(size.ws_row, size.ws_col);
    }
    CheckSize();
    if (tooSmall_) {
        ShowGrowMessage();
    } else {
        RepaintAll();
    }
}

// Called after an Escape: ncurses has already waited its escape delay for a sequence it knows,
// so whatever follows at once is a sequence it could not name (a key the terminal description
// lacks, or Alt with a key). That is read to its end and dropped; nothing following is a lone
// Escape. Returns true when a sequence was dropped.
bool TerminalConsole::SwallowEscapeSequence() {
    wtimeout(stdscr, 0);
    wint_t ch = 0;
    int rc = wget_wch(stdscr, &ch);
    if (rc == ERR) return false;
    if (rc == KEY_CODE_YES) {
        // Escape, then a key ncurses named: both are keys. TranslateKey queues the extended code.
        if (ch != KEY_RESIZE) {
            int b = TranslateKey(ch);
            if (b != kNoKey) pending_.push_front(b);
        }
        return false;
    }
    if (ch != '[' && ch != 'O') return true;  // Alt with a key
    // CSI: parameter and intermediate bytes up to a final byte; SS3: one byte more. The rest of
    // a sequence arrives together with its start, so a short wait for each byte is enough.
    const bool ss3 = ch == 'O';
    wtimeout(stdscr, 25);
    for (int i = 0; i < 64; ++i) {
        rc = wget_wch(stdscr, &ch);
        if (rc == ERR || rc == KEY_CODE_YES || ss3) break;
        if (ch >= 0x40 && ch <= 0x7E) break;
    }
    return true;
}

int TerminalConsole::Translate(int rc, wint_t ch) {
    if (rc == KEY_CODE_YES) return ch == KEY_RESIZE ? kNoKey : TranslateKey(ch);
    if (ch == 0x1B && SwallowEscapeSequence()) return kNoKey;
    if (ch == 0x7F) return 8;  // the Backspace key of most terminals
    if (ch < 0x80) return static_cast<int>(ch);
    return kNoKey;  // characters outside ASCII would collide with the folded key codes
}

int TerminalConsole::ReadByte(int timeoutMs) {
    if (!pending_.empty()) {
        int b = pending_.front();
        pending_.pop_front();
        return b;
    }
    if (!open_) return kInputClosed;
    Flush();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int emptyReads = 0;
    for (;;) {
        // First whatever ncurses holds or the terminal has sent; a key sequence that has begun
        // is completed within the escape delay.
        wtimeout(stdscr, 0);
        wint_t ch = 0;
        int rc = wget_wch(stdscr, &ch);
        if (rc != ERR) {
            emptyReads = 0;
            int b = Translate(rc, ch);
            if (b < 0) continue;
            if (tooSmall_) {
                // Nothing can be seen: only Escape acts, so no key edits or writes unseen.
                pending_.clear();
                if (b != 0x1B) continue;
            }
            return b;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_restore.winchPipe[0], POLLIN, 0}};
        int n = poll(fds, 2, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return kInputClosed;
        }
        if (n == 0) return kNoKey;
        if (fds[1].revents & POLLIN) HandleResize();
        if (fds[0].revents & POLLIN) {
            // Readable but nothing to read, again and again: the terminal has hung up.
            if (++emptyReads > 100) return kInputClosed;
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return kInputClosed;
        }
    }
}

}  // namespace

std::unique_ptr<ConsoleDevice> MakeTerminalConsole() {
    return std::make_unique<TerminalConsole>();
}

}  // namespace platform
