// Starts and stops independent peers (servers, simulators, socat) for tests, on loopback only.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class PeerProcess {
  public:
    PeerProcess() = default;
    ~PeerProcess() { Stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts argv[0] (searched on PATH) with its standard output on a pipe that ReadLine reads;
    // standard error goes to the test's standard error.
    bool Start(const std::vector<std::string>& argv);
    // Next line of the peer's standard output, or false after the timeout or end of output.
    bool ReadLine(std::string* line, int timeoutMs);
    // Waits for a line containing the text; false on timeout.
    bool WaitForLine(const std::string& text, int timeoutMs, std::string* line = nullptr);
    // SIGTERM, then SIGKILL after a grace period; returns the exit status (or -1).
    int Stop(int graceMs = 3000);
    bool Running() const { return pid_ > 0; }
    int pid() const { return pid_; }

  private:
    int pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeTcpPort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitTcpPort(int port, int timeoutMs);
// Path of a built program (devsim, kestrl, ...) in the build tree.
std::string BuiltProgram(const std::string& name);
// Path of a file in the source tree.
std::string SourcePath(const std::string& relative);
// True when a program is on PATH (or is an absolute path that exists).
bool HaveProgram(const std::string& name);
// The Python interpreter that has pymodbus (/usr/bin/python3).
std::string PeerPython();

// Runs a program to completion with a time bound, collecting its standard output.
struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally or timed out
    std::string out;
};
RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs,
                     const std::vector<std::string>& extraEnv = {});

}  // namespace testsupport
