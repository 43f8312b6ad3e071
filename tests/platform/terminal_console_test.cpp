// The terminal device end to end: the demo program runs on a pseudo-terminal of 80 x 25 with
// TERM=xterm; the test types key sequences, reads what is sent to the terminal, and waits for
// the demo's report of each key (sent once the screen is updated) on a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

constexpr int kBoundMs = 10000;
const std::string kDoubleCorner = "\xE2\x95\x94";  // the top left corner of a frame
const std::string kLeaveAlternateScreen = "\x1b[?1049l";

class DemoOnPty {
  public:
    ~DemoOnPty() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_, report_}) {
            if (fd >= 0) close(fd);
        }
    }

    bool Start() {
        winsize size{25, 80, 0, 0};
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return false;
        tcgetattr(slave_, &initial_);
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return false;
        const std::string program = std::string(TESSALY_BINARY_DIR) + "/tests/platform/console_demo";
        const std::string reportFd = "DEMO_REPORT_FD=" + std::to_string(pipeFds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
            close(master_);
            close(pipeFds[0]);
            const char* env[] = {"TERM=xterm", "LANG=C.UTF-8", reportFd.c_str(), nullptr};
            const char* argv[] = {program.c_str(), nullptr};
            execve(program.c_str(), const_cast<char**>(argv), const_cast<char**>(env));
            _exit(127);
        }
        close(pipeFds[1]);
        report_ = pipeFds[0];
        fcntl(master_, F_SETFL, O_NONBLOCK);
        return pid_ > 0;
    }

    void Type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The next report line from the demo ("" when it ended or the bound passed), collecting
    // terminal output meanwhile.
    std::string NextReport() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        for (;;) {
            size_t nl = reports_.find('\n');
            if (nl != std::string::npos) {
                std::string line = reports_.substr(0, nl);
                reports_.erase(0, nl + 1);
                return line;
            }
            if (reportClosed_ || !Pump(deadline)) return "";
        }
    }

    // Waits until the terminal output collected so far contains text.
    bool WaitOutput(const std::string& text) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (output_.find(text) == std::string::npos) {
            if (!Pump(deadline)) return false;
        }
        return true;
    }

    // Output collected so far, and whatever else is already waiting on the terminal.
    std::string TakeOutput() {
        Drain();
        std::string out;
        out.swap(output_);
        return out;
    }

    // Waits for the demo to end; its wait status, or -1.
    int WaitExit() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (!reportClosed_) {
            if (!Pump(deadline)) return -1;
        }
        int status = -1;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        Drain();
        return status;
    }

    void Resize(unsigned short rows, unsigned short cols) {
        winsize size{rows, cols, 0, 0};
        ioctl(master_, TIOCSWINSZ, &size);
    }

    void Signal(int sig) { kill(pid_, sig); }

    // True when the terminal is back in the line mode it had before the demo.
    bool TerminalRestored() const {
        termios now{};
        tcgetattr(slave_, &now);
        return (now.c_lflag & (ICANON | ECHO | ISIG)) ==
               (initial_.c_lflag & (ICANON | ECHO | ISIG));
    }

  private:
    void Drain() {
        char buf[4096];
        ssize_t n;
        while ((n = read(master_, buf, sizeof buf)) > 0)
            output_.append(buf, n);
    }

    // Waits for terminal output or a report; false when the deadline passed.
    bool Pump(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        pollfd fds[2] = {{master_, POLLIN, 0}, {report_, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) <= 0) return false;
        if (fds[0].revents & POLLIN) Drain();
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            ssize_t n = read(report_, buf, sizeof buf);
            if (n > 0) {
                reports_.append(buf, n);
            } else {
                reportClosed_ = true;
            }
        }
        return true;
    }

    int master_ = -1, slave_ = -1, report_ = -1;
    pid_t pid_ = -1;
    termios initial_{};
    std::string output_, reports_;
    bool reportClosed_ = false;
};

}  // namespace

TEST(TerminalConsole, KeySequencesFoldAndUnchangedScreensSendNothing) {
    DemoOnPty demo;
    ASSERT_TRUE(demo.Start());
    ASSERT_EQ(demo.NextReport(), "ready 00");
    std::string first = demo.TakeOutput();
    EXPECT_NE(first.find("CONSOLE KIT DEMO"), std::string::npos);
    EXPECT_NE(first.find(kDoubleCorner), std::string::npos);

    struct Case {
        std::string keys;
        const char* report;
    } cases[] = {
        {"\x1bOP", "key 91"},
        {"\x1b[21~", "key 9A"},
        {"\x1bOB", "key 8A"},
        {"\x1bOA", "key 8B"},
        {"\x1bOH", "key B1"},
        {"\x1bOF", "key B2"},
        {"\x1b[3~", "key B8"},
        {"\x1b[6~", "key BA"},
        {"\x1b[5~", "key BB"},
        {"\x7f", "key B9"},
        {"\x01", "key B1"},
        {"\r", "key 0D"},
        {"\n", "key 0A"},
        {"\x19", "key B3"},
        {"\x1b[2~x", "key 78"},
        // Unknown sequences and characters outside ASCII are dropped.
        {"\x1b[1;5A\x1b[23~\xc3\xa9q", "key 71"},
    };
    for (const Case& c : cases) {
        demo.Type(c.keys);
        EXPECT_EQ(demo.NextReport(), c.report);
    }

    // The same key twice: the second changes nothing on screen and sends nothing.
    demo.Type("\x01");
    ASSERT_EQ(demo.NextReport(), "key B1");
    demo.TakeOutput();
    demo.Type("\x01");
    ASSERT_EQ(demo.NextReport(), "key B1");
    EXPECT_EQ(demo.TakeOutput(), "");

    // A hundred repaints of the same screen and one changed counter: only the change is sent.
    demo.Type("r");
    ASSERT_EQ(demo.NextReport(), "key 72");
    std::string refresh = demo.TakeOutput();
    EXPECT_LT(refresh.size(), 120u) << refresh.size() << " bytes";
    EXPECT_LT(refresh.size() * 5, first.size());

    demo.Type("\x1b");
    int status = demo.WaitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string last = demo.TakeOutput();
    EXPECT_NE(last.find(kLeaveAlternateScreen), std::string::npos);
    EXPECT_NE(last.find("console_demo: bye"), std::string::npos);
    EXPECT_TRUE(demo.TerminalRestored());
}

TEST(TerminalConsole, WindowClosesCleanAndErrorBoxShowsItsTitle) {
    DemoOnPty demo;
    ASSERT_TRUE(demo.Start());
    ASSERT_EQ(demo.NextReport(), "ready 00");
    demo.TakeOutput();
    demo.Type("w");
    ASSERT_EQ(demo.NextReport(), "window 77");
    EXPECT_NE(demo.TakeOutput().find("A WINDOW"), std::string::npos);
    demo.Type("q");
    ASSERT_EQ(demo.NextReport(), "key 77");
    demo.Type("e");
    ASSERT_EQ(demo.NextReport(), "error 65");
    EXPECT_TRUE(demo.WaitOutput("ERROR"));
    demo.Type("\x1b[21~");  // F10 closes the box
    ASSERT_EQ(demo.NextReport(), "key 65");
    demo.Type("\x1b");
    EXPECT_NE(demo.WaitExit(), -1);
}

TEST(TerminalConsole, SmallTerminalIsToldToGrowAndRepaintedAfter) {
    DemoOnPty demo;
    ASSERT_TRUE(demo.Start());
    ASSERT_EQ(demo.NextReport(), "ready 00");
    demo.TakeOutput();
    demo.Resize(20, 60);
    EXPECT_TRUE(demo.WaitOutput("Please enlarge the terminal to 80 x 25 (it is 60 x 20)."));
    demo.TakeOutput();
    // Nothing can be seen while the terminal is small, so keys other than Escape are dropped.
    demo.Type("s");
    demo.Resize(25, 80);
    // The last row is painted last.
    EXPECT_TRUE(demo.WaitOutput("Esc quit"));
    std::string repaint = demo.TakeOutput();
    EXPECT_NE(repaint.find("CONSOLE KIT DEMO"), std::string::npos);
    EXPECT_NE(repaint.find(kDoubleCorner), std::string::npos);
    // The first key after the repaint is the first that acts.
    demo.Type("r");
    ASSERT_EQ(demo.NextReport(), "key 72");
    demo.Type("\x1b");
    EXPECT_NE(demo.WaitExit(), -1);
}

TEST(TerminalConsole, TerminationSignalRestoresTheTerminal) {
    for (int sig : {SIGTERM, SIGINT}) {
        DemoOnPty demo;
        ASSERT_TRUE(demo.Start());
        ASSERT_EQ(demo.NextReport(), "ready 00");
        EXPECT_FALSE(demo.TerminalRestored());
        demo.Signal(sig);
        int status = demo.WaitExit();
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_NE(demo.TakeOutput().find(kLeaveAlternateScreen), std::string::npos) << sig;
        EXPECT_TRUE(demo.TerminalRestored()) << sig;
    }
}
