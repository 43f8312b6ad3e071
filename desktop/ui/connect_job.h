// Gets a settings page its connection on a worker thread, so that a slow connect (a host that
// does not answer) never holds up the windows; the result comes back on the thread that made
// the job, through the event loop.
#pragma once
#include <functional>
#include <memory>

#include <QObject>

#include "desktop/engine/plc_connection.h"
#include "desktop/ui/connection_settings.h"

namespace tsltool {

class ConnectJob : public QObject {
    Q_OBJECT
  public:
    // Receives the connection from the pool (the receiver releases it), or nullptr when the
    // settings make none.
    using Done = std::function<void(engine::PLCConnection*)>;

    // Starts at once; `done` runs at most once, on this object's thread.
    ConnectJob(const ConnectionSettings& settings, Done done, QObject* parent);
    // Destroying the job before `done` ran cancels it: `done` never runs, and a connection made
    // afterwards goes back to the pool unused (the sweep ends it).
    ~ConnectJob() override;

    // Waits up to `ms` for the worker. When it has finished, `done` runs before this returns
    // (and may have destroyed the job): true. A connection to a near device comes back within
    // this time, so the user sees no intermediate state for it.
    bool finishWithin(int ms);

    // Worker threads not yet finished, in the whole process (for tests).
    static int workersRunning();

  private:
    struct Shared;
    void deliver();

    std::shared_ptr<Shared> shared_;
    Done done_;
};

}  // namespace tsltool
