// Runs the chunks typed into the script console, or read from a file, on a worker thread of its
// own, one at a time, in the window's interpreter state.
//
// Off the user-interface thread on purpose: a script that waits for the device (device:read)
// or runs away (`while true do end`) leaves the window responsive, and Escape can reach
// interrupt() through the ordinary event loop. A Lua count hook looks at the stop flags every
// few thousand instructions and raises a script error that unwinds the chunk.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/script/script_state.h"

namespace tsltool::script {

// The message of the error that ends an interrupted script.
inline constexpr const char* kScriptStoppedText = "script stopped (Escape)";

class ScriptRunner {
  public:
    // `state` must outlive the runner; the runner installs its hook on it.
    explicit ScriptRunner(ScriptState* state);
    // Stops a running script (it gives up a device job it is waiting for) and joins the thread.
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Starts the chunk on the worker; false while another is still running. `finished` is
    // called on the worker thread once the chunk has ended (errors are printed by the state).
    bool start(std::string chunk, std::string chunkName, std::function<void()> finished = {});
    // Asks the running script to stop at its next hook; nothing when none runs.
    void interrupt();
    bool running() const { return running_.load(); }

    // For the functions scripts call: whether the script on this thread is being closed down
    // with its window (true off a runner's thread: nothing will wait for the device there).
    static bool closingOnThisThread();

  private:
    ScriptState* state_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> closing_{false};
    std::mutex startLock_;
};

}  // namespace tsltool::script
