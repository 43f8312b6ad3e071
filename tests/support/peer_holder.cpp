// A stand-in for a test process that holds peers: it starts one devsim from its main thread and
// one from a thread that then ends, prints both process ids and the second one's port, and
// waits to be killed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "devsim_process.h"

int main() {
    testsupport::DevsimProcess fromMain, fromThread;
    if (!fromMain.Start({"--tcp", "0"})) return 1;
    bool started = false;
    pid_t tid = 0;
    std::thread([&] {
        tid = gettid();
        started = fromThread.Start({"--tcp", "0"});
    }).join();
    if (!started) return 1;
    // join returns before the kernel has finished with the thread; its task leaves /proc only
    // after its children were told of its death, so a parent-death signal has been sent by then.
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    for (int i = 0; i < 500 && std::filesystem::exists(task); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("%d %d %d\n", fromMain.process.pid(), fromThread.process.pid(), fromThread.port);
    std::fflush(stdout);
    // Killed by the test long before this ends; the bound only keeps a lost holder from
    // staying forever.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 1;
}
