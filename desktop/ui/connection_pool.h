// Connections shared among device windows: windows whose settings give the same key use one
// connection object (and so one serial port or socket). Entries whose count fell to 0 are
// destroyed by the next sweep, not at once, so a window closing and another opening on the
// same port in between keep the connection.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "desktop/engine/plc_connection.h"
#include "desktop/ui/connection_settings.h"

namespace tsltool {

// The pool's kind codes: ASCII and RTU are swapped against the settings types.
enum PoolKind : int32_t { kPoolTcp = 0, kPoolAscii = 1, kPoolRtu = 2, kPoolSymax = 3 };

struct PoolKey {
    int32_t kind = 0;
    std::string text;
    bool operator<(const PoolKey& other) const {
        return kind != other.kind ? kind < other.kind : text < other.text;
    }
    bool operator==(const PoolKey& other) const = default;
};

// Nothing for a settings type outside 0..3.
std::optional<PoolKey> PoolKeyFor(const ConnectionSettings& settings);

class ConnectionPool {
  public:
    // Makes the connection of a key from the settings; nullptr when it cannot be made.
    using Factory = std::function<std::unique_ptr<engine::PLCConnection>(
        const PoolKey& key, const ConnectionSettings& settings)>;

    explicit ConnectionPool(Factory factory);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The process-wide pool, making the engine's connection classes.
    static ConnectionPool& instance();

    // The connection for the settings with its count raised, made when there is none; nullptr
    // for a type without a key. Safe on any thread: a connection is made without the pool's
    // lock, so it may take its time (a TCP connect) on a worker thread, and a second caller
    // for the same key waits for that one instead of opening the port a second time.
    engine::PLCConnection* acquire(const ConnectionSettings& settings);
    // Called from the user-interface thread and from polling threads as they end.
    void release(engine::PLCConnection* connection);
    // Raises the count of a connection already in the pool (a window that watches it without
    // polling); false when it is not there. Given back with release().
    bool retain(engine::PLCConnection* connection);
    // Destroys every connection nobody holds; returns how many went.
    int sweep();

    size_t size() const;
    // -1 when the connection is not in the pool.
    int32_t useCount(const engine::PLCConnection* connection) const;

  private:
    struct Entry {
        std::unique_ptr<engine::PLCConnection> connection;
        int32_t count = 0;
    };
    Factory factory_;
    mutable std::mutex lock_;
    std::condition_variable made_;  // a key left `making_`
    std::map<PoolKey, Entry> entries_;
    std::set<PoolKey> making_;  // keys whose connection is being made
};

// The engine's connection for a key: ModBusTCP, ModBusAscii, ModBusRTU or SyMax.
std::unique_ptr<engine::PLCConnection> MakeEngineConnection(const PoolKey& key,
                                                            const ConnectionSettings& settings);

}  // namespace tsltool
