// The peers of the Windows build's tests: programs of the build tree started with CreateProcess,
// their standard output on a pipe. A peer shares the test's console in a process group of its
// own, so that Stop can send it Ctrl+Break (the programs' stop request) before ending it.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "peer_process.h"
#include "platform/socket.h"

namespace testsupport {

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The process handles behind the ids that PeerProcess keeps.
std::mutex g_mutex;
// Callers hold g_mutex. An open handle also keeps Windows from reusing the pid, so a key stays
// unique until Stop closes its handle.
std::map<int, HANDLE>& Processes() {
    static std::map<int, HANDLE> processes;
    return processes;
}

// CreateProcess takes a single command line, so an argument with a space, tab or quote is wrapped:
// a b becomes "a b". A quote inside gets a backslash, and an empty argument becomes "" so that it
// is not lost.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    for (char c : arg) {
        if (c == '"') q += '\\';
        q += c;
    }
    return q + "\"";
}

bool HaveConsole() {
    // Ctrl+Break reaches only processes on the sender's console.
    static const bool ok = GetConsoleWindow() != nullptr || AllocConsole() != 0;
    return ok;
}

// The process's environment with the extra NAME=value entries in place of their names.
std::string EnvironmentBlock(const std::vector<std::string>& extra) {
    // The search starts at 1 because Windows keeps entries whose names begin with an equals sign:
    // "=C:=C:\dir" has the name "=C:", where a search from 0 would give an empty name.
    auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=', 1)); };
    std::vector<std::string> entries;
    if (char* all = GetEnvironmentStringsA()) {
        // The block is a run of NUL-terminated strings ended by an empty one; the result below is
        // built in the same form.
        for (const char* e = all; *e; e += std::strlen(e) + 1)
            entries.emplace_back(e);
        FreeEnvironmentStringsA(all);
    }
    for (const std::string& x : extra) {
        const std::string name = nameOf(x);
        // Windows ignores case in variable names, so an extra PATH=x displaces an inherited
        // Path=y.
        for (auto it = entries.begin(); it != entries.end();)
            it = _stricmp(nameOf(*it).c_str(), name.c_str()) == 0 ? entries.erase(it) : it + 1;
        entries.push_back(x);
    }
    std::string block;
    for (const std::string& e : entries)
        block += e + '\0';
    return block + '\0';
}

// Starts the program with its standard output on a pipe; the process and the pipe's read end.
bool Spawn(const std::vector<std::string>& argv, HANDLE* process, DWORD* pid, HANDLE* out,
           const std::vector<std::string>& env = {}) {
    // Called for its effect: the child takes over the parent's console when it is created, so one
    // should exist by now.
    HaveConsole();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    // Both ends were created inheritable, but the child needs just the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string command;
    for (const std::string& a : argv)
        command += (command.empty() ? "" : " ") + Quote(a);
    std::string block = env.empty() ? std::string() : EnvironmentBlock(env);
    PROCESS_INFORMATION pi{};
    // The new group's id is the child's pid, which Stop uses to address its Ctrl+Break. Without an
    // application name, the program is taken from the start of the command line.
    BOOL ok =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                       env.empty() ? nullptr : block.data(), nullptr, &si, &pi);
    // While this copy is open the pipe still has a writer, and Available would not report -1 after
    // the peer exits.
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!ok) {
        CloseHandle(readEnd);
        return false;
    }
    // The process handle passes to the caller, who has to close it.
    CloseHandle(pi.hThread);
    *process = pi.hProcess;
    *pid = pi.dwProcessId;
    *out = readEnd;
    return true;
}

// Undoes the narrowing done in Start; going through intptr_t extends the sign, as Windows does for
// 32-bit handle values.
HANDLE PipeOf(int out) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(out));
}

// Bytes waiting in the pipe (0 when none), or -1 when the writer has gone.
long Available(HANDLE pipe) {
    // Peeking does not block, which lets the read loops keep their deadlines on an anonymous pipe.
    DWORD n = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &n, nullptr)) return -1;
    return static_cast<long>(n);
}

}  // namespace

bool PeerProcess::Start(const std::vector<std::string>& argv) {
    Stop();
    pending_.clear();
    HANDLE process = nullptr, out = nullptr;
    DWORD pid = 0;
    if (!Spawn(argv, &process, &pid, &out)) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    Processes()[static_cast<int>(pid)] = process;
    pid_ = static_cast<int>(pid);
    out_ = static_cast<int>(reinterpret_cast<intptr_t>(out));  // handles fit in 32 bits
    return true;
}

bool PeerProcess::ReadLine(std::string* line, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            *line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            // A program writing in text mode ends its lines with CR LF, so "ready\r\n" comes back
            // as "ready".
            if (!line->empty() && line->back() == '\r') line->pop_back();
            return true;
        }
        if (out_ < 0) return false;
        long n = Available(PipeOf(out_));
        // With the writer gone, leftover text without a newline is handed out as the last line,
        // and the next call returns false.
        if (n < 0) {
            CloseHandle(PipeOf(out_));
            out_ = -1;
            if (pending_.empty()) return false;
            *line = pending_;
            pending_.clear();
            return true;
        }
        if (n == 0) {
            // The deadline counts only while the pipe is empty; bytes already waiting are read
            // even after it.
            if (NowMs() >= deadline) return false;
            Sleep(10);
            continue;
        }
        char buf[512];
        DWORD got = 0;
        if (ReadFile(PipeOf(out_), buf, sizeof buf, &got, nullptr)) pending_.append(buf, got);
    }
}

bool PeerProcess::WaitForLine(const std::string& text, int timeoutMs, std::string* line) {
    int64_t deadline = NowMs() + timeoutMs;
    std::string l;
    while (ReadLine(&l, static_cast<int>(std::max<int64_t>(1, deadline - NowMs())))) {
        if (l.find(text) != std::string::npos) {
            if (line) *line = l;
            return true;
        }
        // Buffered lines come back from ReadLine whatever its timeout, so a stream of lines
        // without the text is cut off here.
        if (NowMs() >= deadline) break;
    }
    return false;
}

int PeerProcess::Stop(int graceMs) {
    int result = -1;
    if (pid_ > 0) {
        HANDLE process = nullptr;
        {
            // The lock covers the map alone. The wait below can last the whole grace period and
            // would otherwise hold up other peers' Start and Stop.
            std::lock_guard<std::mutex> lock(g_mutex);
            process = Processes()[pid_];
            Processes().erase(pid_);
        }
        // Without a console to share (wine without a terminal) the request cannot be sent.
        const bool asked = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
        // A peer that could not be asked to stop gets no grace and is terminated unless it has
        // already ended.
        const DWORD grace = asked ? static_cast<DWORD>(graceMs) : 0;
        if (WaitForSingleObject(process, grace) != WAIT_OBJECT_0) {
            TerminateProcess(process, 1);
            // TerminateProcess returns before the process is gone, so its end is awaited. The
            // result stays -1 for a peer ended this way.
            WaitForSingleObject(process, INFINITE);
        } else {
            DWORD code = 0;
            // Codes above 0x7FFFFFFF come out negative: 0xC000013A becomes -1073741510.
            if (GetExitCodeProcess(process, &code)) result = static_cast<int>(code);
        }
        CloseHandle(process);
        pid_ = -1;
    }
    if (out_ >= 0) {
        CloseHandle(PipeOf(out_));
        out_ = -1;
    }
    return result;
}

int FreeTcpPort() {
    int err = 0;
    // Listening on port 0 lets the system choose. The socket is closed before the return, so the
    // port is not reserved; 0 means that no listener could be made.
    platform::Socket s = platform::TcpListen("127.0.0.1", 0, 1, &err);
    int port = s == platform::kInvalidSocket ? 0 : platform::SocketLocalPort(s);
    platform::SocketClose(s);
    return port;
}

bool WaitTcpPort(int port, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
        int err = 0;
        platform::Socket s = platform::TcpSocket(&err);
        // The address is in network byte order: stored low byte first, 0x0100007F is 7F 00 00 01,
        // which is 127.0.0.1.
        int rc = platform::TcpConnect(s, 0x0100007Fu, static_cast<uint16_t>(port));
        platform::SocketClose(s);
        if (rc == 0) return true;
        Sleep(20);
    }
    return false;
}

// The first existing file wins. If there is none, the path returned does not exist and the failure
// appears when the program is started.
std::string BuiltProgram(const std::string& name) {
    for (const char* dir : {"/tools/devsim/", "/kestrl/", "/veltsw/", "/"}) {
        std::string p = std::string(TESSALY_BINARY_DIR) + dir + name + ".exe";
        if (GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES) return p;
    }
    return std::string(TESSALY_BINARY_DIR) + "/" + name + ".exe";
}

std::string SourcePath(const std::string& relative) {
    return std::string(TESSALY_SOURCE_DIR) + "/" + relative;
}

bool HaveProgram(const std::string& name) {
    char found[MAX_PATH];
    // A path too long for the buffer still counts as found, since SearchPathA then returns the
    // size it needs and not 0.
    return SearchPathA(nullptr, name.c_str(), ".exe", sizeof found, found, nullptr) != 0;
}

// No Python peers on Windows.
std::string PeerPython() {
    return "";
}

// The process handle stays local and does not enter Processes. After a timeout, status is -1 and
// out keeps what was read so far.
RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs,
                     const std::vector<std::string>& extraEnv) {
    RunResult result;
    HANDLE process = nullptr, out = nullptr;
    DWORD pid = 0;
    if (!Spawn(argv, &process, &pid, &out, extraEnv)) return result;
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        long n = Available(out);
        // Checked before each read, so a program that never stops writing is also cut off.
        if (n < 0 || NowMs() >= deadline) break;
        if (n == 0) {
            Sleep(10);
            continue;
        }
        char buf[1024];
        DWORD got = 0;
        if (ReadFile(out, buf, sizeof buf, &got, nullptr)) result.out.append(buf, got);
    }
    CloseHandle(out);
    // Read as a text stream is on Windows: the programs' line ends are CR LF.
    for (size_t at = 0; (at = result.out.find("\r\n", at)) != std::string::npos;)
        result.out.erase(at, 1);
    // Output that ends 1200 ms into a limit of 5000 leaves 3800 ms for the exit; past the
    // deadline, a wait of 0 just asks whether the process has ended.
    const int64_t left = deadline - NowMs();
    if (WaitForSingleObject(process, left > 0 ? static_cast<DWORD>(left) : 0) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    } else {
        DWORD code = 0;
        if (GetExitCodeProcess(process, &code)) result.status = static_cast<int>(code);
    }
    CloseHandle(process);
    return result;
}

}  // namespace testsupport
