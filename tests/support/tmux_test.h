// A program under test in a real terminal: a private tmux server whose one pane runs it. The
// test types keys with send-keys and reads the pane until the expected text shows. Peers (the
// simulator, a pty pair) are the test's own. Linux only.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"

namespace testsupport {

constexpr int kPanePolls = 400;  // 25 ms apart: ten seconds for anything to show

class TmuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
        tag_ = std::to_string(getpid()) + "_" + std::to_string(std::random_device{}() % 100000);
        socket_ = "tessaly_" + tag_;
    }
    void TearDown() override {
        if (started_) Tmux({"kill-server"});
    }

    RunResult Tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return RunProgram(args, 10000, {"LANG=C.UTF-8"});
    }
    // Runs a shell command line in a new pane of 80 columns.
    void StartInPane(const std::string& command, int rows = 25) {
        ASSERT_EQ(
            Tmux({"new-session", "-d", "-x", "80", "-y", std::to_string(rows), "sh", "-c", command})
                .status,
            0);
        started_ = true;
    }
    std::string Pane() { return Tmux({"capture-pane", "-p"}).out; }
    // Reads the pane until it holds every text; false (with the last pane) when it never does.
    bool WaitFor(std::vector<std::string> texts, std::string* pane = nullptr) {
        std::string last;
        for (int i = 0; i < kPanePolls; ++i) {
            last = Pane();
            bool all = true;
            for (const std::string& t : texts)
                all = all && last.find(t) != std::string::npos;
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (pane) *pane = last;
        ADD_FAILURE() << "pane never showed the text:\n" << last;
        return false;
    }
    void Keys(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"send-keys", "-t", "0"});
        ASSERT_EQ(Tmux(keys).status, 0);
    }
    // The program's process: the child of the pane's shell.
    pid_t ProgramPid() {
        const std::string shell = Tmux({"display-message", "-p", "-t", "0", "#{pane_pid}"}).out;
        const int pid = std::atoi(shell.c_str());
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                               "/children");
        int child = 0;
        children >> child;
        return child;
    }

    std::string tag_;  // unique to this test: for its server's and its files' names

  private:
    std::string socket_;
    bool started_ = false;
};

}  // namespace testsupport
