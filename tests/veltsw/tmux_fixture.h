// VELTSW in a real terminal (tmux_test.h): the program runs in a directory of the test's own
// with COMn naming the serial devices it is given. The simulator (and any other peer) is
// started by the test.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devsim_process.h"
#include "fieldbus/com_port_list.h"
#include "peer_process.h"
#include "tmux_test.h"
#include "veltsw/setup_record.h"

namespace veltswtest {

constexpr int kPolls = testsupport::kPanePolls;

class VeltswTmux : public testsupport::TmuxTest {
  protected:
    void SetUp() override {
        TmuxTest::SetUp();
        if (IsSkipped()) return;
        dir_ = std::filesystem::temp_directory_path() / ("veltsw_tmux_" + tag_);
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "load.txt") << "4x:3=4660\n";
    }
    void TearDown() override {
        TmuxTest::TearDown();
        sim_.Stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Runs VELTSW in the pane, in the test's directory, with COM1 (and COM2 when given) naming
    // serial devices.
    void StartVeltsw(const std::string& com1, const std::string& com2 = "") {
        std::string env = "COM1=" + com1 + " ";
        if (!com2.empty()) env += "COM2=" + com2 + " ";
        StartInPane("cd " + dir_.string() + " && " + env +
                    testsupport::BuiltProgram("veltsw/veltsw") + "; echo veltsw exit $?; exec cat");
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

    testsupport::DevsimProcess sim_;
    std::filesystem::path dir_;
};

}  // namespace veltswtest
