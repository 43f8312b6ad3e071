// Peers end with the test that started them, however it ends.
#include "peer_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "fieldbus/link.h"

namespace {

// True while the process exists and is not a zombie.
bool Alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t paren = all.rfind(')');
    return paren != std::string::npos && paren + 2 < all.size() && all[paren + 2] != 'Z';
}

// Waits up to ten seconds for an orphan that was handed to this process to end; its wait
// status, or -1 when it did not end.
int ReapOrphan(int pid) {
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// A test process killed with SIGKILL (as a runner does at its timeout) takes its devsims with it:
// the one its main thread started and the one a thread started that had ended long before.
TEST(PeerProcess, PeersDieWithTheTestProcessThatHeldThem) {
    // Orphans come to this process, so that it can see how they ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testsupport::PeerProcess holder;
    ASSERT_TRUE(holder.Start({std::string(TESSALY_BINARY_DIR) + "/tests/support/peer_holder"}));
    std::string line;
    ASSERT_TRUE(holder.ReadLine(&line, 10000));
    std::istringstream pids(line);
    int fromMain = 0, fromThread = 0, port = 0;
    ASSERT_TRUE(pids >> fromMain >> fromThread >> port) << line;
    EXPECT_TRUE(Alive(fromMain));
    // A reply proves that no parent-death signal came when the starting thread ended: a
    // process with SIGKILL pending never runs again.
    fieldbus::LinkHandle* h = fieldbus::OpenModbusTCP("127.0.0.1", static_cast<unsigned>(port), 1);
    uint16_t word = 0;
    EXPECT_TRUE(h != nullptr && fieldbus::Read4X(h, 1, 1, &word) == 1)
        << "a peer outlives the thread that started it";
    if (h != nullptr) fieldbus::CloseLink(h);

    ASSERT_EQ(kill(holder.pid(), SIGKILL), 0);
    for (int pid : {fromMain, fromThread}) {
        int status = ReapOrphan(pid);
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "devsim " << pid << " still running after its test was killed";
        if (status == -1) {
            kill(pid, SIGKILL);
            ReapOrphan(pid);
        }
    }
    holder.Stop();
}

}  // namespace
