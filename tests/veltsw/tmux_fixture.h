// VELTSW in a real terminal: a private tmux server of 80 x 25 runs the program in a directory
// of the test's own; the test types keys with send-keys and reads the pane until the expected
// text shows. The simulator (and any other peer) is started by the test.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devsim_process.h"
#include "fieldbus/com_port_list.h"
#include "peer_process.h"
#include "veltsw/setup_record.h"

namespace veltswtest {

constexpr int kPolls = 400;  // 25 ms apart: ten seconds for anything to show

class VeltswTmux : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
        const std::string tag =
            std::to_string(getpid()) + "_" + std::to_string(std::random_device{}() % 100000);
        socket_ = "veltsw_" + tag;
        dir_ = std::filesystem::temp_directory_path() / ("veltsw_tmux_" + tag);
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "load.txt") << "4x:3=4660\n";
    }
    void TearDown() override {
        if (started_) Tmux({"kill-server"});
        sim_.Stop();
        std::filesystem::remove_all(dir_);
    }

    testsupport::RunResult Tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return testsupport::RunProgram(args, 10000, {"LANG=C.UTF-8"});
    }
    // Runs VELTSW in the pane, in the test's directory, with COM1 (and COM2 when given) naming
    // serial devices.
    void StartVeltsw(const std::string& com1, const std::string& com2 = "") {
        std::string env = "COM1=" + com1 + " ";
        if (!com2.empty()) env += "COM2=" + com2 + " ";
        const std::string command = "cd " + dir_.string() + " && " + env +
                                    testsupport::BuiltProgram("veltsw/veltsw") +
                                    "; echo veltsw exit $?; exec cat";
        ASSERT_EQ(Tmux({"new-session", "-d", "-x", "80", "-y", "25", "sh", "-c", command}).status,
                  0);
        started_ = true;
    }
    std::string Pane() { return Tmux({"capture-pane", "-p"}).out; }
    bool WaitFor(std::vector<std::string> texts) {
        std::string last;
        for (int i = 0; i < kPolls; ++i) {
            last = Pane();
            bool all = true;
            for (const std::string& t : texts)
                all = all && last.find(t) != std::string::npos;
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ADD_FAILURE() << "pane never showed the text:\n" << last;
        return false;
    }
    void Keys(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"send-keys", "-t", "0"});
        ASSERT_EQ(Tmux(keys).status, 0);
    }
    void WriteSetup(const veltsw::SetupRecord& s) {
        uint8_t b[veltsw::kSetupBytes];
        veltsw::EncodeSetup(s, b);
        std::ofstream(dir_ / "VELTSW.STP", std::ios::binary)
            .write(reinterpret_cast<const char*>(b), veltsw::kSetupBytes);
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Dump() { return ReadFile("dump.txt"); }
    // A Modbus TCP setup for the simulator (which must be listening on TCP).
    veltsw::SetupRecord TcpSetup() {
        veltsw::SetupRecord s;
        s.connectionType = veltsw::kConnectModbusTcp;
        s.route = {1, {1}};
        SetHostText(&s, "127.0.0.1");
        s.tcpPort = static_cast<uint16_t>(sim_.port);
        return s;
    }
    // The index of a COMn name in the port list the program will see (set in this process's
    // environment too).
    static int ComIndex(const std::string& com, const std::string& path) {
        setenv(com.c_str(), path.c_str(), 1);
        fieldbus::ListComPorts();
        for (int i = 0; i < fieldbus::ComPortCount(); ++i)
            if (std::string(fieldbus::comPortList[i]) == com) return i;
        return -1;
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

    testsupport::DevsimProcess sim_;
    std::string socket_;
    std::filesystem::path dir_;
    bool started_ = false;
};

}  // namespace veltswtest
