#include "desktop/ui/connect_job.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "desktop/ui/connection_pool.h"

namespace tsltool {
namespace {

std::atomic<int> gWorkers{0};

}  // namespace

// What the worker and the job share; the job may go away first.
struct ConnectJob::Shared {
    std::mutex lock;
    std::condition_variable finished;
    ConnectJob* job = nullptr;  // null once the job is gone or its result taken
    bool ready = false;
    engine::PLCConnection* connection = nullptr;  // the result until it is taken
};

ConnectJob::ConnectJob(const ConnectionSettings& settings, Done done, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()), done_(std::move(done)) {
    shared_->job = this;
    auto record = std::make_shared<ConnectionSettings>(settings);
    ++gWorkers;
    // Detached: the job never waits for it. Whatever it makes reaches the pool, where the
    // sweep ends it if no window took it.
    std::thread([shared = shared_, record] {
        engine::PLCConnection* connection = ConnectionPool::instance().acquire(*record);
        {
            std::lock_guard<std::mutex> hold(shared->lock);
            if (shared->job == nullptr) {
                if (connection != nullptr) ConnectionPool::instance().release(connection);
            } else {
                shared->ready = true;
                shared->connection = connection;
                shared->finished.notify_all();
                // Posted while the job cannot go away (its destructor takes the lock); a job
                // destroyed before the call runs drops it.
                ConnectJob* job = shared->job;
                QMetaObject::invokeMethod(
                    job, [job] { job->deliver(); }, Qt::QueuedConnection);
            }
        }
        --gWorkers;
    }).detach();
}

ConnectJob::~ConnectJob() {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->job = nullptr;
    if (shared_->connection != nullptr) ConnectionPool::instance().release(shared_->connection);
    shared_->connection = nullptr;
}

bool ConnectJob::finishWithin(int ms) {
    {
        std::unique_lock<std::mutex> hold(shared_->lock);
        if (!shared_->finished.wait_for(hold, std::chrono::milliseconds(ms),
                                        [this] { return shared_->ready; }))
            return false;
    }
    deliver();
    return true;
}

void ConnectJob::deliver() {
    engine::PLCConnection* connection;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        if (!shared_->ready || shared_->job == nullptr) return;  // not yet, or delivered
        shared_->job = nullptr;
        connection = shared_->connection;
        shared_->connection = nullptr;
    }
    // The receiver may destroy this job: nothing of it is touched afterwards.
    Done done = std::move(done_);
    done(connection);
}

int ConnectJob::workersRunning() {
    return gWorkers.load();
}

}  // namespace tsltool
