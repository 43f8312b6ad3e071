/*
 * Runs test peers as child processes and reads their standard output through a pipe. PeerProcess
 * and the one-shot RunProgram both go through Spawn, which has one permanent thread do the fork
 * and waits for the pid. Start leaves the pid and the pipe's read end in the object; ReadLine and
 * WaitForLine take text from the pipe by way of pending_, and Stop ends the process group, reaps
 * the child and closes the pipe. Timeouts become deadlines on the monotonic clock, so repeated
 * waits share one budget.
 */
#include "peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace testsupport {

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Must run on a thread that outlives the peer, since the child asks to be killed when its forking
// thread ends. A program that cannot be executed still yields a pid and ends with status 127.
pid_t ForkPeer(const std::vector<std::string>& argv, int* outFd,
               const std::vector<std::string>& env) {
    const pid_t parent = getpid();
    int fds[2];
    // Close-on-exec keeps both ends out of peers started later; a write end held by one of them
    // would delay end of output here.
    if (pipe2(fds, O_CLOEXEC) < 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        // The peer dies with the test, also when the test is killed at its timeout or crashes;
        // a test gone before this line was reached leaves the child to a new parent.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // A group of its own, numbered by the child's pid, lets the peer be signalled together
        // with its children.
        setpgid(0, 0);
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent holds this copy, read would not report end of output after the peer exits.
    close(fds[1]);
    *outFd = fds[0];
    return pid;
}

// The parent-death signal fires when the thread that forked the peer ends, not the process; a
// test may start a peer from a thread it joins long before the peer is done. So every peer is
// forked on one thread that lives as long as the test process (never joined: it ends with it).
class ForkThread {
  public:
    ForkThread() : thread_([this] { Run(); }) { thread_.detach(); }

    // Returns when the job is done, so the job may refer to the caller's locals. Run holds mutex_
    // while the job executes, so a job must not use Call itself.
    void Call(const std::function<void()>& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return job_ == nullptr; });
        job_ = &job;
        ++posted_;
        const unsigned long mine = posted_;
        work_.notify_all();
        // Another caller may post and finish before this one wakes: with mine at 3, finished_ may
        // already be 4, hence >= and not ==.
        idle_.wait(lock, [this, mine] { return finished_ >= mine; });
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return job_ != nullptr; });
            (*job_)();
            job_ = nullptr;
            ++finished_;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_, idle_;
    const std::function<void()>* job_ = nullptr;
    unsigned long posted_ = 0, finished_ = 0;
    // Declared last so that the mutex, the conditions and the counters exist before Run uses them.
    std::thread thread_;
};

pid_t Spawn(const std::vector<std::string>& argv, int* outFd, const std::vector<std::string>& env) {
    // Made once and never destroyed, so that no static destructor waits for its thread.
    static ForkThread* forker = new ForkThread;
    pid_t pid = -1;
    forker->Call([&] { pid = ForkPeer(argv, outFd, env); });
    return pid;
}

}  // namespace

// Replaces an earlier peer and drops its unread text. True means that the fork succeeded; a
// missing program shows later, as end of output in ReadLine.
bool PeerProcess::Start(const std::vector<std::string>& argv) {
    Stop();
    pending_.clear();
    pid_ = Spawn(argv, &out_, {});
    return pid_ > 0;
}

bool PeerProcess::ReadLine(std::string* line, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        // One read may bring several lines: with "a\nb\nc" buffered, two calls return a and b
        // without touching the pipe, and c waits for its newline or end of output.
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            *line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        if (out_ < 0) return false;
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buf[512];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
            close(out_);
            out_ = -1;
            // Text after the last newline counts as a final line; the next call returns false.
            if (!pending_.empty()) {
                *line = pending_;
                pending_.clear();
                return true;
            }
            return false;
        }
        pending_.append(buf, static_cast<size_t>(n));
    }
}

bool PeerProcess::WaitForLine(const std::string& text, int timeoutMs, std::string* line) {
    int64_t deadline = NowMs() + timeoutMs;
    std::string l;
    // Lines that do not match are consumed. One that arrives after 400 ms of 1000 leaves 600 ms
    // for the next.
    while (ReadLine(&l, static_cast<int>(std::max<int64_t>(1, deadline - NowMs())))) {
        if (l.find(text) != std::string::npos) {
            if (line) *line = l;
            return true;
        }
        // ReadLine hands out buffered lines whatever its timeout, so the deadline is checked here
        // too.
        if (NowMs() >= deadline) break;
    }
    return false;
}

int PeerProcess::Stop(int graceMs) {
    int result = -1;
    if (pid_ > 0) {
        // The group does not exist until the child has reached setpgid, so the pid is signalled as
        // well.
        kill(-pid_, SIGTERM);
        kill(pid_, SIGTERM);
        int64_t deadline = NowMs() + graceMs;
        int status = 0;
        pid_t r = 0;
        while ((r = waitpid(pid_, &status, WNOHANG)) == 0 && NowMs() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Still 0 means that the grace period ran out. The result then stays -1, as it does for a
        // peer that died of a signal.
        if (r == 0) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        } else if (r == pid_ && WIFEXITED(status)) {
            result = WEXITSTATUS(status);
        }
        pid_ = -1;
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    return result;
}

// Port 0 lets the kernel choose and getsockname tells which. The port is released again before the
// return, so it is not reserved; 0 means that bind failed.
int FreeTcpPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        socklen_t len = sizeof sa;
        getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    close(s);
    return port;
}

bool WaitTcpPort(int port, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<uint16_t>(port));
        int rc = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        close(s);
        if (rc == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string BuiltProgram(const std::string& name) {
    // access also accepts a searchable directory, so the top of the tree comes last: for kestrl,
    // /kestrl/kestrl is tried before /kestrl itself.
    for (const char* dir : {"/tools/devsim/", "/kestrl/", "/veltsw/", "/desktop/ui/", "/"}) {
        std::string p = std::string(TESSALY_BINARY_DIR) + dir + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return std::string(TESSALY_BINARY_DIR) + "/" + name;
}

std::string SourcePath(const std::string& relative) {
    return std::string(TESSALY_SOURCE_DIR) + "/" + relative;
}

bool HaveProgram(const std::string& name) {
    if (!name.empty() && name[0] == '/') return access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) start goes 0, 9, 14, and 14 ends the loop after the last
    // entry.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string PeerPython() {
    return "/usr/bin/python3";
}

RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs,
                     const std::vector<std::string>& extraEnv) {
    RunResult result;
    int out = -1;
    pid_t pid = Spawn(argv, &out, extraEnv);
    if (pid < 0) return result;
    int64_t deadline = NowMs() + timeoutMs;
    bool open = true;
    while (open && NowMs() < deadline) {
        pollfd p{out, POLLIN, 0};
        // Short slices bring the loop back to its deadline check while the program is silent.
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[1024];
        ssize_t n = read(out, buf, sizeof buf);
        if (n <= 0)
            open = false;
        else
            result.out.append(buf, static_cast<size_t>(n));
    }
    close(out);
    int status = 0;
    pid_t r = 0;
    // waitpid comes before the deadline check, so a program that has ended is reaped with its
    // status even when reading used up the time.
    while ((r = waitpid(pid, &status, WNOHANG)) == 0 && NowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (r == 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

}  // namespace testsupport
