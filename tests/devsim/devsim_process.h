// devsim as a child process of a test.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "peer_process.h"

// devsim started with the given arguments; its first line says where it listens.
class Devsim {
  public:
    bool Start(std::vector<std::string> args) {
        args.insert(args.begin(), testsupport::BuiltProgram("devsim"));
        if (!process.Start(args)) return false;
        if (!process.ReadLine(&line, 5000)) return false;
        size_t colon = line.rfind(':');
        if (line.rfind("devsim: ", 0) == 0 && colon != std::string::npos)
            port = std::atoi(line.c_str() + colon + 1);
        return true;
    }
    // SIGTERM; the exit status.
    int Stop() { return process.Stop(); }

    testsupport::PeerProcess process;
    std::string line;  // the pty path for a pty listener
    int port = 0;
};
