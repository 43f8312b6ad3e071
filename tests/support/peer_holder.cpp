// A stand-in for a test process that holds peers: it starts one devsim from its main thread and
// one from a thread that ends at once, prints both process ids, and then waits to be killed.
#include <chrono>
#include <cstdio>
#include <thread>

#include "devsim_process.h"

int main() {
    testsupport::DevsimProcess fromMain, fromThread;
    if (!fromMain.Start({"--tcp", "0"})) return 1;
    bool started = false;
    std::thread([&] { started = fromThread.Start({"--tcp", "0"}); }).join();
    if (!started) return 1;
    std::printf("%d %d\n", fromMain.process.pid(), fromThread.process.pid());
    std::fflush(stdout);
    // Killed by the test long before this ends; the bound only keeps a lost holder from
    // staying forever.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 1;
}
