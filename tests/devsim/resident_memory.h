// Resident memory of a child process, for tests that bound what a client can make it allocate.
#pragma once
#include <fstream>
#include <string>

namespace testsupport {

// Kilobytes resident, or -1 when the process cannot be inspected.
inline long ResidentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = -1;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

}  // namespace testsupport
