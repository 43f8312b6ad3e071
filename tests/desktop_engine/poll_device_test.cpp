// The polling thread against the simulator and the test's own server over Modbus TCP: status
// texts, the display read into the cache, read and write jobs split into requests, a route
// changed under a read, and a device that goes away and comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/engine/modbus_tcp.h"
#include "desktop/engine/poll_device.h"
#include "desktop/engine/status_codes.h"
#include "desktop/engine/symax.h"
#include "devsim_process.h"
#include "loopback_server.h"
#include "platform/tick.h"
#include "scripted_symax_device.h"

using namespace engine;

namespace {

// Waits (bounded) until the condition holds.
template <class F>
bool eventually(F condition, int ms = 10000) {
    // Each round sleeps at least 5 ms, so the default of 10000 gives up to 2000 tries. The cost of
    // the condition comes on top, which makes ms a rough lower bound for giving up, not an exact
    // deadline.
    for (int i = 0; i < ms / 5; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more look after the last sleep, so that a condition met during it still counts. With ms
    // below 5 the loop does not run and this is the single check.
    return condition();
}

// Passes every call to a Modbus TCP connection and records the shape of the requests the
// poller makes. (A wrapper, not a subclass: the connection's thread starts in its constructor.)
class RecordingTcp : public PLCConnection {
  public:
    // The fields stand in the order op, count, first, file; file is 0 for requests that have none.
    // The defaulted comparison lets a whole list of calls be checked against an expected one,
    // order included.
    struct Call {
        std::string op;
        int32_t count, first, file;
        bool operator==(const Call&) const = default;
    };
    RecordingTcp(const char* host, uint16_t port) : link(host, port) {}

    // Returns a copy taken under the lock, because the poller's thread may append while the test
    // compares.
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    // Call this only when no job is still running: a request recorded afterwards would count
    // towards the next expected list.
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.clear();
    }
    // Runs on the poller's thread just before a holding-register or file-record read is
    // queued.
    std::function<void()> beforeRead;

    RequestHandle readCoils(int32_t timeout, const RouteEntry* route, int32_t count, int32_t first,
                            uint8_t* destination, EventHandle event) override {
        record({"read0x", count, first, 0});
        return link.readCoils(timeout, route, count, first, destination, event);
    }
    RequestHandle readHoldingRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                       int32_t first, uint16_t* destination,
                                       EventHandle event) override {
        record({"read4x", count, first, 0});
        // By now the poller has fixed the arguments of this read, so a change the hook makes to
        // the context comes too late for the request but before its reply. The recorder's own lock
        // is already free again, and the hook may take the context's lock.
        if (beforeRead) beforeRead();
        return link.readHoldingRegisters(timeout, route, count, first, destination, event);
    }
    RequestHandle readFileRecords(int32_t timeout, const RouteEntry* route, int32_t file,
                                  int32_t count, int32_t first, uint16_t* destination,
                                  EventHandle event) override {
        record({"read6x", count, first, file});
        if (beforeRead) beforeRead();
        return link.readFileRecords(timeout, route, file, count, first, destination, event);
    }
    RequestHandle writeCoils(int32_t timeout, const RouteEntry* route, int32_t count, int32_t first,
                             const uint8_t* values, EventHandle event) override {
        record({"write0xN", count, first, 0});
        return link.writeCoils(timeout, route, count, first, values, event);
    }
    RequestHandle writeRegister(int32_t timeout, const RouteEntry* route, int32_t address,
                                uint16_t value, EventHandle event) override {
        // A single-register write carries no count, so it is recorded with count 1. That keeps
        // three singles ("write1" at 2000, 2001, 2002) distinct from one "writeN" with count 3.
        record({"write1", 1, address, 0});
        return link.writeRegister(timeout, route, address, value, event);
    }
    RequestHandle writeRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                 int32_t first, const uint16_t* values,
                                 EventHandle event) override {
        record({"writeN", count, first, 0});
        return link.writeRegisters(timeout, route, count, first, values, event);
    }
    RequestHandle writeFileRecords(int32_t timeout, const RouteEntry* route, int32_t file,
                                   int32_t count, int32_t first, const uint16_t* values,
                                   EventHandle event, uint8_t referenceType) override {
        // The reference type becomes part of the name, so a write with type 3 shows as "write6x/3"
        // and one with type 6 as "write6x/6".
        record({"write6x/" + std::to_string(referenceType), count, first, file});
        return link.writeFileRecords(timeout, route, file, count, first, values, event,
                                     referenceType);
    }
    // Not recorded: the lists hold the requests made, not how often the poller came back for their
    // results.
    int32_t collect(RequestHandle handle, int32_t* status, RouteEntry* route) override {
        return link.collect(handle, status, route);
    }
    const char* statusText(int32_t code) override { return link.statusText(code); }

    // Public so that a test can prepare and read back device data on the same connection without
    // those requests appearing in calls().
    ModBusTCP link;

  private:
    void record(Call c) {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back(std::move(c));
    }
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// A context on a connection, its thread, and teardown that waits for the release.
class Polling {
  public:
    // Prepares the context but starts no thread, so a test can set its fields before the first
    // cycle. The route is unit 1 followed by the end mark -1. The release callback captures this
    // object, which therefore must stay in place and outlive the thread.
    explicit Polling(PLCConnection* connection) : context(newDeviceContext()) {
        context->connection = connection;
        context->timeout = 2000;
        context->route[0] = 1;
        context->route[1] = -1;
        context->releaseConnection = [this](PLCConnection* c) {
            released_ = c;
            // Set after the pointer: whoever sees the atomic flag as true also sees the released_
            // stored before it.
            releasedFlag_ = true;
        };
    }
    void start() { thread_ = startPolling(context); }
    ~Polling() { stop(); }
    // Can be called again, and on a poller that was never started: without a joinable thread it
    // does nothing. The destructor relies on this after a test has stopped the poller itself. The
    // request has to come before the join, which would otherwise wait for a thread nobody told to
    // end.
    void stop() {
        if (!thread_.joinable()) return;
        requestStop(context);
        thread_.join();
    }
    // Runs f with the context's lock held and returns its result by value, so no reference into
    // the context escapes. The mutex is not recursive: f must not call locked() or status() on the
    // same poller.
    template <class F>
    auto locked(F f) {
        std::lock_guard<std::mutex> guard(context->lock);
        return f(*context);
    }
    std::string status() {
        // The text is copied into a string while the lock is held, as the poller may rewrite the
        // buffer right after.
        return locked([](DeviceContext& c) { return std::string(c.statusText); });
    }
    // Both results of the release are kept in this object, not in the context, and can be read
    // after stop().
    bool released() const { return releasedFlag_; }
    PLCConnection* releasedConnection() const { return released_; }

    DeviceContext* context;

  private:
    std::thread thread_;
    std::atomic<bool> releasedFlag_{false};
    PLCConnection* released_ = nullptr;
};

// Builds a job for unit 1. The defaults give single writes and file 0. The caller keeps ownership
// while the poller works on the bare pointer, so the job has to live until busy falls.
std::unique_ptr<RegisterRequest> job(int32_t kind, int32_t first, int32_t count,
                                     bool multiple = false, int32_t file = 0) {
    auto j = std::make_unique<RegisterRequest>();
    j->kind = kind;
    j->first = first;
    j->count = count;
    j->file = file;
    j->multiple = multiple;
    j->route[0] = 1;
    j->route[1] = -1;
    // finished() takes a false busy as the end of the job, so it starts out true here.
    j->busy = true;
    return j;
}

// Look at result and data only after this has returned true; false means that the job was still
// busy when the ten seconds of eventually() had passed.
bool finished(RegisterRequest& j) {
    return eventually([&] { return !j.busy.load(); });
}

}  // namespace

// Takes one poller through a silent unit, an answering unit and the end of the cache. The
// connection is declared before the Polling object, here and in the other tests, so that the
// thread is joined before its connection is destroyed.
TEST(PollDevice, StatusTextsFollowFailuresAndRecovery) {
    enginetest::LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port());
    ASSERT_TRUE(link.isOpen());
    Polling p(&link);
    p.locked([](DeviceContext& c) {
        c.polling = true;
        c.kind = kKindHolding;
        c.visibleRows = 10;
        c.first = 20;
        c.route[0] = 2;  // the server's silent unit
        // The short timeout makes each failure quick, yet keeps a status text up for many of the 5
        // ms looks below, so that the step from #0 to #1 is not missed.
        c.timeout = 100;
        c.readInterval = 0;
        c.fresh[25] = 1;  // a failure clears every flag
    });
    p.start();
    std::vector<std::string> seen;
    // The condition also collects the texts: a text is added only when it differs from the last
    // one, so seen holds the sequence of changes instead of one entry for each look.
    ASSERT_TRUE(eventually([&] {
        std::string s = p.status();
        if (seen.empty() || seen.back() != s) seen.push_back(s);
        return s == "#1 Modbus Timed Out (18)";
    })) << (seen.empty() ? "" : seen.back());
    // Guards the index size() - 2 below. The number in the text counts up from 0 with repeated
    // failures, so #0 must come directly before #1.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], "#0 Modbus Timed Out (18)");
    EXPECT_EQ(p.locked([](DeviceContext& c) { return c.lastError; }), kStatusTimedOut);
    EXPECT_EQ(p.locked([](DeviceContext& c) { return c.fresh[25]; }), 0);

    // The unit that answers: sixteen cycles later the failure text gives way.
    p.locked([](DeviceContext& c) { c.route[0] = 1; });
    ASSERT_TRUE(eventually([&] { return p.status() == kRunningNormally; })) << p.status();
    p.locked([](DeviceContext& c) {
        for (int a = 20; a < 30; ++a) {
            EXPECT_EQ(c.fresh[a], 1) << a;
            EXPECT_EQ(c.registers[a], a) << a;  // the server's register a holds a
        }
        // The rows next to the range 20 to 29 stay unmarked: a read marks no more than it was
        // asked for.
        EXPECT_EQ(c.fresh[19], 0);
        EXPECT_EQ(c.fresh[30], 0);
        c.first = kCacheEntries - 4;  // ten rows shown: the read is cut at the cache's end
    });
    ASSERT_TRUE(eventually(
        [&] { return p.locked([](DeviceContext& c) { return c.fresh[kCacheEntries - 1]; }); }));
    EXPECT_EQ(p.locked([](DeviceContext& c) { return c.registers[kCacheEntries - 1]; }),
              kCacheEntries - 1);
    p.stop();
    EXPECT_TRUE(p.released());
    EXPECT_EQ(p.releasedConnection(), &link);
}

// Checks how a job is cut into requests by comparing the recorder's list with the exact calls
// expected. Device data is prepared through link directly, which bypasses the recorder.
TEST(PollDevice, JobsAreSplitIntoRequestsAndWritesFollowTheirMode) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    ASSERT_GT(sim.port, 0) << sim.line;
    RecordingTcp recorder("127.0.0.1", static_cast<uint16_t>(sim.port));
    ModBusTCP& link = recorder.link;
    ASSERT_TRUE(link.isOpen());
    const RouteEntry unit1[kRouteEntries] = {1, -1};
    std::vector<uint16_t> values(120);
    // Three blocks of 120 fill registers 1000 to 1359 so that register 1000 + n holds 0x4000 + n,
    // enough for the 250 read below.
    for (int block = 0; block < 3; ++block) {
        for (int i = 0; i < 120; ++i)
            values[static_cast<size_t>(i)] = static_cast<uint16_t>(0x4000 + block * 120 + i);
        ASSERT_EQ(
            link.writeRegisters(2000, unit1, 120, 1000 + block * 120, values.data(), kSynchronous),
            120);
    }
    // Four blocks of 120 and one of 32 make 512 records in file 3. Record 100 + n holds n, so the
    // last, 611, holds 511.
    for (int block = 0; block < 5; ++block) {
        for (int i = 0; i < 120; ++i)
            values[static_cast<size_t>(i)] = static_cast<uint16_t>(block * 120 + i);
        ASSERT_EQ(link.writeFileRecords(2000, unit1, 3, block < 4 ? 120 : 32, 100 + block * 120,
                                        values.data(), kSynchronous, 6),
                  block < 4 ? 120 : 32);
    }
    recorder.clear();

    // Display polling is not switched on in this test, so the recorder sees the jobs' requests and
    // nothing else; the exact comparisons depend on that.
    Polling p(&recorder);
    p.start();

    auto holding = job(kKindHolding, 1000, 250);
    submitRead(p.context, holding.get());
    ASSERT_TRUE(finished(*holding));
    EXPECT_EQ(holding->result, kStatusOk);
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(holding->data.words[i], 0x4000 + i) << i;
    using Call = RecordingTcp::Call;
    // Holding registers go in requests of at most 100: 250 from 1000 become 100, 100 and 50, each
    // starting where the one before ended.
    EXPECT_EQ(recorder.calls(),
              (std::vector<Call>{
                  {"read4x", 100, 1000, 0}, {"read4x", 100, 1100, 0}, {"read4x", 50, 1200, 0}}));

    recorder.clear();
    auto records = job(kKindFileRecords, 100, 512, false, 3);
    submitRead(p.context, records.get());
    ASSERT_TRUE(finished(*records));
    EXPECT_EQ(records->result, kStatusOk);
    EXPECT_EQ(records->data.words[511], 511);
    std::vector<Call> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back({"read6x", 50, 100 + 50 * i, 3});
    // File records go 50 at a time: ten requests cover 500 of the 512, and the remaining 12 start
    // at 100 + 500 = 600.
    expected.push_back({"read6x", 12, 600, 3});
    EXPECT_EQ(recorder.calls(), expected);

    // The last address can be read; a job reaching one past it is refused whole.
    auto last = job(kKindHolding, kCacheEntries - 1, 1);
    auto past = job(kKindHolding, kCacheEntries - 1, 2);
    // Both jobs are queued before either is waited for, so this also shows that a refused job
    // leaves its neighbour in the queue alone.
    submitRead(p.context, last.get());
    submitRead(p.context, past.get());
    ASSERT_TRUE(finished(*last));
    ASSERT_TRUE(finished(*past));
    EXPECT_EQ(last->result, kStatusOk);
    EXPECT_EQ(past->result, kStatusOverRange);

    // calls lists the requests that must reach the connection. An empty list means that the job is
    // refused before anything is asked of the connection.
    struct WriteCase {
        const char* what;
        int32_t kind, first, count;
        bool multiple;
        int32_t result;
        std::vector<Call> calls;
    };
    // Unlike reads, a multiple write is not split: the 200 registers are passed on as one call and
    // the refusal is the connection's. The input registers go out as a file record write with file
    // 0 and type 3, while inputs do not get as far as the connection.
    const WriteCase writes[] = {
        {"three singles",
         kKindHolding,
         2000,
         3,
         false,
         kStatusOk,
         {{"write1", 1, 2000, 0}, {"write1", 1, 2001, 0}, {"write1", 1, 2002, 0}}},
        {"one multiple", kKindHolding, 2100, 3, true, kStatusOk, {{"writeN", 3, 2100, 0}}},
        {"over the multiple limit",
         kKindHolding,
         2200,
         200,
         true,
         kStatusOverRange,
         {{"writeN", 200, 2200, 0}}},
        {"input register as file 0",
         kKindInputRegisters,
         10,
         1,
         false,
         kStatusOk,
         {{"write6x/3", 1, 10, 0}}},
        {"inputs cannot be written", kKindInputs, 10, 1, false, kStatusOverRange, {}},
    };
    for (const WriteCase& w : writes) {
        recorder.clear();
        auto j = job(w.kind, w.first, w.count, w.multiple);
        for (int i = 0; i < w.count; ++i)
            j->data.words[i] = static_cast<uint16_t>(0x7700 + i);
        submitWrite(p.context, j.get());
        ASSERT_TRUE(finished(*j)) << w.what;
        EXPECT_EQ(j->result, w.result) << w.what;
        EXPECT_EQ(recorder.calls(), w.calls) << w.what;
    }
    // The first case left 0x7700 to 0x7702 in registers 2000 to 2002, so the third value read is
    // 0x7702. The buffer is then used again for input register 10, which got the single value
    // 0x7700.
    uint16_t back[3] = {};
    ASSERT_EQ(link.readHoldingRegisters(2000, unit1, 3, 2000, back, kSynchronous), 3);
    EXPECT_EQ(back[2], 0x7702);
    ASSERT_EQ(link.readInputRegisters(2000, unit1, 1, 10, back, kSynchronous), 1);
    EXPECT_EQ(back[0], 0x7700);

    // A job freed by the thread when done: the callback reports it.
    static std::atomic<int32_t> reported;
    reported = -1;  // static for the callback, so set anew each run (--gtest_repeat)
    // release() hands the job over to the poller, which frees it; owned must not be touched once
    // it is submitted.
    auto* owned = job(kKindCoils, 5, 2, true).release();
    owned->freeWhenDone = true;
    owned->data.bits[0] = 1;
    // The lambda captures nothing, so what it needs comes in through user, and the result goes out
    // through the static variable.
    owned->callback = [](intptr_t user, intptr_t, int32_t result) {
        if (user == 42) reported = result;
    };
    owned->user = 42;
    submitWrite(p.context, owned);
    // Waits for the callback instead of using finished(), because the job's busy flag may already
    // have been freed with it.
    ASSERT_TRUE(eventually([] { return reported.load() != -1; }));
    EXPECT_EQ(reported.load(), kStatusOk);
    // Filled with 9, a value no coil has, so that a read which stored nothing cannot pass.
    uint8_t coils[2] = {9, 9};
    ASSERT_EQ(link.readCoils(2000, unit1, 2, 5, coils, kSynchronous), 2);
    EXPECT_EQ(coils[0], 1);
    EXPECT_EQ(coils[1], 0);
}

// The editor changes what is shown while the first display read is on its way: its values
// belong to something else and are neither stored nor marked fresh. Once the read is of what
// is shown again (the new route reaches the same device), they are.
TEST(PollDevice, AReadWhoseRouteKindOrFileChangedInFlightIsNotMarkedFresh) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    ASSERT_GT(sim.port, 0) << sim.line;
    RecordingTcp recorder("127.0.0.1", static_cast<uint16_t>(sim.port));
    ModBusTCP& link = recorder.link;
    ASSERT_TRUE(link.isOpen());
    const RouteEntry unit1[kRouteEntries] = {1, -1};
    const uint16_t values[4] = {11, 12, 13, 14};
    // Registers 300 to 303 and the same records of file 3 get the same four values, so one check
    // of the cache serves every case.
    ASSERT_EQ(link.writeRegisters(2000, unit1, 4, 300, values, kSynchronous), 4);
    ASSERT_EQ(link.writeFileRecords(2000, unit1, 3, 4, 300, values, kSynchronous, 6), 4);

    using Change = void (*)(DeviceContext&);
    struct Case {
        const char* what;
        int32_t kind;
        Change change, back;  // in flight; before the next cycle
    };
    // In the first case the change stays: the route becomes 1, 7, -1, and later reads use it. The
    // other two are undone, since their values were written only for the original kind and file.
    const Case cases[] = {
        {"another route to the same device", kKindHolding,
         [](DeviceContext& c) {
             c.route[1] = 7;
             c.route[2] = -1;
         },
         [](DeviceContext&) {}},
        {"another kind", kKindHolding, [](DeviceContext& c) { c.kind = kKindInputRegisters; },
         [](DeviceContext& c) { c.kind = kKindHolding; }},
        {"another file", kKindFileRecords, [](DeviceContext& c) { c.file = 4; },
         [](DeviceContext& c) { c.file = 3; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new poller for each case starts with an empty cache, so no flag or value of the case
        // before can be mistaken for this one's.
        Polling p(&recorder);
        std::atomic<int> reads{0};
        recorder.beforeRead = [&] {
            // Only the first read triggers the change. The hook runs on the poller's thread and
            // takes the context's lock, which works because the poller does not hold that lock
            // while it queues a read; if it did, this would deadlock.
            if (reads++ == 0) p.locked(k.change);
        };
        p.locked([&](DeviceContext& c) {
            c.polling = true;
            c.kind = k.kind;
            c.file = 3;
            c.readCount = 4;
            c.first = 300;
            c.readInterval = 60000;  // one cycle, then wait to be woken
        });
        // A job queued behind the first display read tells when that cycle's read is over.
        auto marker = job(kKindCoils, 0, 1);
        // Submitted before the thread starts, so the first cycle already finds it. It reads a coil
        // because readCoils() does not call the hook and so cannot use up the one change meant for
        // the display read.
        submitRead(p.context, marker.get());
        p.start();
        ASSERT_TRUE(finished(*marker));
        p.locked([](DeviceContext& c) {
            for (int a = 300; a < 304; ++a) {
                EXPECT_EQ(c.fresh[a], 0) << a;
                EXPECT_EQ(c.registers[a], 0) << a;
            }
        });
        // Undo first, then wake: the next cycle must already see the old kind or file. Without the
        // wake the poller would sleep out its 60 seconds, well past the ten that eventually()
        // allows.
        p.locked(k.back);
        wakePoller(p.context);
        ASSERT_TRUE(
            eventually([&] { return p.locked([](DeviceContext& c) { return c.fresh[303]; }); }));
        p.locked([](DeviceContext& c) {
            for (int a = 300; a < 304; ++a)
                EXPECT_EQ(c.registers[a], a - 289) << a;
        });
        EXPECT_EQ(p.status(), kRunningNormally);
        p.stop();
        // The hook refers to p and reads, which end with this round. It is removed only after
        // stop() has joined the thread that calls it.
        recorder.beforeRead = nullptr;
    }
}

// Three pollers share one connection while the server goes away and returns on the same port,
// which the connection keeps using. No poller is restarted: each has to recover by itself.
TEST(PollDevice, SharedConnectionServesItsPollersAgainAfterTheDeviceReturns) {
    enginetest::LoopbackServer server;
    ASSERT_TRUE(server.start());
    const uint16_t port = server.port();
    ModBusTCP link("127.0.0.1", port);
    ASSERT_TRUE(link.isOpen());
    link.setMaxAsyncReads(4);
    std::vector<std::unique_ptr<Polling>> pollers;
    for (int i = 0; i < 3; ++i) {
        // Held by pointer, since each object gives its own address to the release callback and
        // must not move as the vector grows.
        pollers.push_back(std::make_unique<Polling>(&link));
        pollers.back()->locked([i](DeviceContext& c) {
            c.polling = true;
            c.kind = kKindHolding;
            c.visibleRows = 250;  // more than one request a cycle
            // The ranges start at 0, 1000 and 2000 and are 250 long, so they do not overlap, and a
            // reply given to the wrong poller would show in the values.
            c.first = 1000 * i;
            c.timeout = 100;
            c.readInterval = 0;
        });
        pollers.back()->start();
    }
    // Looks at the last row of each range (249, 1249, 2249), which lies beyond the first request
    // of a cycle. The contexts are locked one after the other, never together.
    auto allFresh = [&] {
        for (int i = 0; i < 3; ++i)
            if (!pollers[static_cast<size_t>(i)]->locked(
                    [i](DeviceContext& c) { return c.fresh[1000 * i + 249] == 1; }))
                return false;
        return true;
    };
    ASSERT_TRUE(eventually(allFresh));

    server.stop();
    // A failure text starts with #; rfind with position 0 tests just for that prefix. Every poller
    // has to show one before the server returns.
    for (auto& p : pollers)
        ASSERT_TRUE(eventually([&] { return p->status().rfind("#", 0) == 0; })) << p->status();
    EXPECT_FALSE(allFresh());

    ASSERT_TRUE(server.start(port));
    // Twice the usual limit, as the connection has to be made again before the three can read.
    ASSERT_TRUE(eventually(allFresh, 20000));
    for (auto& p : pollers) {
        EXPECT_TRUE(eventually([&] { return p->status() == kRunningNormally; })) << p->status();
        p->locked([](DeviceContext& c) { EXPECT_EQ(c.registers[c.first + 249], c.first + 249); });
    }
}

TEST(PollDevice, CarriesDisplayReadsAndJobsOverSyMax) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--symax", "pty"}));
    SyMax link(sim.line.c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    const RouteEntry drop1[kRouteEntries] = {1, -1};
    std::vector<uint16_t> values(250);
    for (int i = 0; i < 250; ++i)
        values[static_cast<size_t>(i)] = static_cast<uint16_t>(0x1000 + i);
    // Two writes of 125: the first fills registers 500 to 624, the second 625 to 749, so register
    // 500 + n holds 0x1000 + n.
    for (int at = 0; at < 250; at += 125)
        ASSERT_EQ(link.writeRegisters(1000, drop1, 125, 500 + at, values.data() + at, kSynchronous),
                  125);

    Polling p(&link);
    p.locked([](DeviceContext& c) {
        c.polling = true;
        c.kind = kKindHolding;
        c.visibleRows = 250;  // three native reads a cycle
        c.first = 500;
        c.readInterval = 0;
    });
    p.start();
    // Row 749 = 500 + 249 is the last one shown and belongs to the last of the cycle's reads.
    ASSERT_TRUE(
        eventually([&] { return p.locked([](DeviceContext& c) { return c.fresh[749]; }); }));
    p.locked([](DeviceContext& c) {
        EXPECT_EQ(c.registers[500], 0x1000);
        EXPECT_EQ(c.registers[749], 0x1000 + 249);
    });
    EXPECT_EQ(p.status(), kRunningNormally);

    // A write of 200 values goes as native writes of at most 127, and reads back.
    auto write = job(kKindHolding, 900, 200, true);
    for (int i = 0; i < 200; ++i)
        write->data.words[i] = static_cast<uint16_t>(7 * i);
    submitWrite(p.context, write.get());
    ASSERT_TRUE(finished(*write));
    EXPECT_EQ(write->result, kStatusOk);
    auto check = job(kKindHolding, 900, 200);
    submitRead(p.context, check.get());
    ASSERT_TRUE(finished(*check));
    EXPECT_EQ(check->result, kStatusOk);
    EXPECT_EQ(check->data.words[199], 7 * 199);
    // Coils travel tunnelled.
    auto coils = job(kKindCoils, 30, 3, true);
    coils->data.bits[1] = 1;
    submitWrite(p.context, coils.get());
    ASSERT_TRUE(finished(*coils));
    EXPECT_EQ(coils->result, kStatusOk);
    auto coilsBack = job(kKindCoils, 30, 3);
    submitRead(p.context, coilsBack.get());
    ASSERT_TRUE(finished(*coilsBack));
    // Weighs the three coils 1, 2 and 4 to compare them at once: only 0, 1, 0 gives 2, so a value
    // shifted to a neighbouring coil is noticed too.
    EXPECT_EQ(coilsBack->data.bits[0] + 2 * coilsBack->data.bits[1] + 4 * coilsBack->data.bits[2],
              2);
}

// Tunnelled display reads of 3x 1..300 back to back over a Sy/Max device that sends a reply
// twice after every request, or answers every request later than its timeout: no row shows
// another range's values as fresh.
TEST(PollDevice, SyMaxTunnelRepeatsAndLateRepliesNeverShowAnotherRangesValues) {
    struct Case {
        const char* what;
        int delayMs;  // every reply this late
        bool repeat;  // the last reply sent again after each request
    };
    // The delay of 300 ms is above the poller's timeout of 250 ms set below, so in the second case
    // a reply arrives when its request has been given up and another may be waiting.
    const Case cases[] = {{"a reply sent twice", 0, true},
                          {"every reply later than the timeout", 300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enginetest::ScriptedSymaxDevice device;
        ASSERT_TRUE(device.start());
        device.replyDelayMs = c.delayMs;
        SyMax link(device.path().c_str(), false, false, 9600, 0, 0);
        ASSERT_TRUE(link.isOpen()) << link.errorText();
        Polling p(&link);
        p.locked([](DeviceContext& ctx) {
            ctx.polling = true;
            ctx.kind = kKindInputRegisters;
            ctx.first = 0;
            ctx.visibleRows = 300;
            ctx.timeout = 250;
            ctx.readInterval = 0;
        });
        p.start();
        // wrong and freshSeen count over all looks, so one row can add to them many times.
        // firstWrong stays -1 until a wrong row is met.
        int wrong = 0, freshSeen = 0, firstWrong = -1;
        const uint32_t start = platform::TickMs();
        // The unsigned difference stays right even if the tick counter wraps during the two
        // seconds.
        while (platform::TickMs() - start < 2000) {
            if (c.repeat && !device.repeatLastReply) device.repeatLastReply = true;
            p.locked([&](DeviceContext& ctx) {
                for (int a = 0; a < 300; ++a) {
                    // A row not marked fresh makes no claim about its value and is passed over.
                    if (!ctx.fresh[a]) continue;
                    ++freshSeen;
                    if (ctx.registers[a] != enginetest::ScriptedSymaxDevice::valueOf(a)) {
                        if (firstWrong < 0) firstWrong = a;
                        ++wrong;
                    }
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        EXPECT_EQ(wrong, 0) << "first at row " << firstWrong
                            << ", holding the value of " << (p.locked([&](DeviceContext& ctx) {
                                   // Evaluated only when the expectation fails; the test for a
                                   // negative index keeps -1 away from the array. The register is
                                   // read again here, so it may have changed since the wrong value
                                   // was counted.
                                   return firstWrong < 0 ? 0 : ctx.registers[firstWrong];
                               }) ^ 0xA500);
        // Without this a run with no successful read would pass with wrong at 0. It is asked only
        // of the repeating device: where every reply is late, showing nothing fresh is a correct
        // outcome.
        if (c.repeat) {
            EXPECT_GT(freshSeen, 0) << "the reads never succeeded";
            EXPECT_GT(device.replies(), 30);
        }
        p.stop();
    }
}

// A native read waits for the link's enquiries and retransmissions (seconds on a silent line);
// a window that closes meanwhile does not wait for them.
TEST(PollDevice, StoppingAPollerOnASilentSyMaxDeviceIsPrompt) {
    enginetest::ScriptedSymaxDevice device;
    ASSERT_TRUE(device.start());
    device.silent = true;
    SyMax link(device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    Polling p(&link);
    p.locked([](DeviceContext& c) {
        c.polling = true;
        c.kind = kKindHolding;
        c.visibleRows = 10;
        c.readInterval = 0;
    });
    p.start();
    // Waits until the device has received a frame, so that the stop falls into a read already
    // under way and not before the first one.
    ASSERT_TRUE(eventually([&] { return !device.frames().empty(); }));
    const uint32_t asked = platform::TickMs();
    p.stop();
    // The time includes the join, so it covers the thread's whole way out.
    EXPECT_LT(platform::TickMs() - asked, 1500u) << "the stop waited for the link's retries";
    EXPECT_TRUE(p.released());
}

// With multi-item writes off, a run of coils goes as one single write per coil, each with its
// own value: what reaches the simulator is the run as given.
TEST(PollDevice, SingleCoilWritesCarryEachValueOfTheRun) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    ASSERT_GT(sim.port, 0) << sim.line;
    ModBusTCP link("127.0.0.1", static_cast<uint16_t>(sim.port));
    ASSERT_TRUE(link.isOpen());
    const RouteEntry unit1[kRouteEntries] = {1, -1};
    struct Case {
        int32_t first;
        std::vector<uint8_t> before, run;
    };
    // Each run is the opposite of what its coils held before, so a coil left unwritten, or given
    // its neighbour's value, makes the comparison fail.
    const Case cases[] = {{40, {0, 1, 0}, {1, 0, 1}}, {50, {1, 0, 0}, {0, 1, 1}}};
    for (const Case& c : cases)
        ASSERT_EQ(link.writeCoils(2000, unit1, 3, c.first, c.before.data(), kSynchronous), 3);
    Polling p(&link);
    p.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        auto j = job(kKindCoils, c.first, 3, false);
        for (int i = 0; i < 3; ++i)
            j->data.bits[i] = c.run[static_cast<size_t>(i)];
        submitWrite(p.context, j.get());
        ASSERT_TRUE(finished(*j));
        EXPECT_EQ(j->result, kStatusOk);
        std::vector<uint8_t> back(3, 9);
        ASSERT_EQ(link.readCoils(2000, unit1, 3, c.first, back.data(), kSynchronous), 3);
        EXPECT_EQ(back, c.run);
    }
}

// A display read of many chunks on a connection whose other users hold all but a few of its
// request records: the read keeps what it can in flight and still delivers the whole range,
// with no failure shown. Holders of 13 and of 15 of the 16 records leave three and one.
TEST(PollDevice, ADisplayReadWaitsForRecordsOthersHoldInsteadOfFailing) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    ASSERT_GT(sim.port, 0) << sim.line;
    const RouteEntry unit1[kRouteEntries] = {1, -1};
    for (int held : {13, 15}) {
        SCOPED_TRACE(held);
        ModBusTCP link("127.0.0.1", static_cast<uint16_t>(sim.port));
        ASSERT_TRUE(link.isOpen());
        // Eight reads in flight would be allowed, more than the three records or the one left
        // free, so it is the records that hold the read back and not this limit.
        link.setMaxAsyncReads(8);
        std::vector<uint16_t> values(600);
        // The values depend on held: they start at 0x200D for 13 and at 0x200F for 15, so the
        // second round cannot pass on what the first left in the simulator.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<uint16_t>(0x2000 + held + i);
        for (int32_t at = 0; at < 600; at += 100)
            ASSERT_EQ(link.writeRegisters(2000, unit1, 100, at, values.data() + at, kSynchronous),
                      100);
        // Finished but never collected: the records stay taken.
        uint16_t sink[4];
        platform::Event done(platform::Event::kManual);
        // A result from kFirstRequestHandle upwards is the handle of a queued request; smaller
        // ones are not handles. The registers are written before this, while records are still
        // free for those calls.
        for (int i = 0; i < held; ++i)
            ASSERT_GE(link.readHoldingRegisters(2000, unit1, 4, 0, sink, &done),
                      kFirstRequestHandle);
        Polling p(&link);
        p.locked([](DeviceContext& c) {
            c.polling = true;
            c.kind = kKindHolding;
            c.first = 0;
            c.readCount = 600;
        });
        p.start();
        ASSERT_TRUE(eventually(
            [&] { return p.locked([](DeviceContext& c) { return c.fresh[0] && c.fresh[599]; }); }));
        p.locked([&](DeviceContext& c) {
            // Waiting for a record must not count as an error, not even one that a later cycle
            // makes good.
            EXPECT_EQ(c.errorCounter, 0) << c.statusText;
            for (size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(c.registers[i], values[i]) << i;
        });
        p.stop();
    }
    // With every record held and none of its own in flight, the read has nothing to wait for:
    // it fails and says so.
    // The event and buffer outlive the connection, whose thread sets them as replies come.
    uint16_t sink[4];
    platform::Event done(platform::Event::kManual);
    ModBusTCP link("127.0.0.1", static_cast<uint16_t>(sim.port));
    ASSERT_TRUE(link.isOpen());
    // Takes all 16 records of a new connection, so the poller's first request already finds none.
    for (int i = 0; i < 16; ++i)
        ASSERT_GE(link.readHoldingRegisters(2000, unit1, 4, 0, sink, &done), kFirstRequestHandle);
    Polling p(&link);
    p.locked([](DeviceContext& c) {
        c.polling = true;
        c.readCount = 10;
    });
    p.start();
    ASSERT_TRUE(eventually([&] {
        return p.locked([](DeviceContext& c) { return c.lastError == kStatusQueueFull; });
    })) << p.status();
    // The refusal has to show in the status text as well, in the same # form as a timeout.
    EXPECT_EQ(p.status().rfind("#", 0), 0u) << p.status();
}
