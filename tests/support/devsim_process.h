// The team's device simulator as a test peer: started with the given listeners, it prints where
// it listens on its first line (a TCP port, or a pty path alone on the line).
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "peer_process.h"

namespace testsupport {

class DevsimProcess {
  public:
    bool Start(std::vector<std::string> args) {
        args.insert(args.begin(), BuiltProgram("devsim"));
        if (!process.Start(args)) return false;
        if (!process.ReadLine(&line, 5000)) return false;
        size_t colon = line.rfind(':');
        if (line.rfind("devsim: ", 0) == 0 && colon != std::string::npos)
            port = std::atoi(line.c_str() + colon + 1);
        return true;
    }
    // The next listener's line (for a second listener of the same process).
    bool NextLine(std::string* out) { return process.ReadLine(out, 5000); }
    // SIGTERM; the exit status (devsim writes its dump first).
    int Stop() { return process.Stop(); }

    PeerProcess process;
    std::string line;  // the first listener's line: "devsim: ... on ADDR:PORT" or a pty path
    int port = 0;
};

}  // namespace testsupport
