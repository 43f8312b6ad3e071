/*
 * Shares one counted connection among callers whose settings give the same key. acquire finds an
 * entry or has the factory make one, retain adds a holder and release takes one off; only sweep
 * removes entries. lock_ guards both entries_ and making_, and a key in making_ holds back other
 * callers for it until made_ is signalled. Every successful acquire or retain needs one release.
 */
#include "desktop/ui/connection_pool.h"

#include <cstdio>
#include <vector>

#include "desktop/engine/modbus_ascii.h"
#include "desktop/engine/modbus_rtu.h"
#include "desktop/engine/modbus_tcp.h"
#include "desktop/engine/symax.h"

namespace tsltool {

// The key holds what tells one port or socket from another, so settings that differ only in
// timeout or routes share a connection. RTU on COM1: at 19200 baud with even parity, 8 data bits
// and one stop bit gives kind 2 and the text "COM1: 19200 2 8 0".
std::optional<PoolKey> PoolKeyFor(const ConnectionSettings& s) {
    // Host and port names fill at most their 16383-character areas.
    std::vector<char> text(kTextAreaSize + 64);
    PoolKey key;
    const std::string port = TextOf(s.serialPort);
    switch (s.type) {
        case kModbusTcp:
            key.kind = kPoolTcp;
            // The port is narrowed just as MakeEngineConnection narrows it, so -1 and 65535 give
            // one key and one connection.
            std::snprintf(text.data(), text.size(), "%s %i", TextOf(s.host).c_str(),
                          static_cast<int>(static_cast<uint16_t>(s.tcpPort)));
            break;
        case kModbusAscii:
        case kModbusRtu:
            key.kind = s.type == kModbusAscii ? kPoolAscii : kPoolRtu;
            std::snprintf(text.data(), text.size(), "%s %i %i %i %i", port.c_str(), s.baud,
                          static_cast<uint8_t>(s.parity), static_cast<uint8_t>(s.dataBits),
                          static_cast<uint8_t>(s.stopBits));
            break;
        case kSymax:
            key.kind = kPoolSymax;
            // Any nonzero netToNet becomes 1, matching the test in MakeEngineConnection. Priority
            // is not in the key: a shared connection keeps the priority of the settings that first
            // made it.
            std::snprintf(text.data(), text.size(), "%s %i %i %i %i", port.c_str(), s.baud,
                          static_cast<uint8_t>(s.parity), static_cast<uint8_t>(s.errorChecking),
                          s.netToNet ? 1 : 0);
            break;
        default:
            return std::nullopt;
    }
    key.text = text.data();
    return key;
}

std::unique_ptr<engine::PLCConnection> MakeEngineConnection(const PoolKey& key,
                                                            const ConnectionSettings& s) {
    const std::string port = TextOf(s.serialPort);
    const uint8_t parity = static_cast<uint8_t>(s.parity);
    const uint8_t dataBits = static_cast<uint8_t>(s.dataBits);
    const uint8_t stopBits = static_cast<uint8_t>(s.stopBits);
    // The choice goes by key.kind, not s.type, because the numbers differ: 1 is RTU in the
    // settings but ASCII here.
    switch (key.kind) {
        case kPoolTcp:
            return std::make_unique<engine::ModBusTCP>(TextOf(s.host).c_str(),
                                                       static_cast<uint16_t>(s.tcpPort));
        case kPoolAscii:
            return std::make_unique<engine::ModBusAscii>(port.c_str(), s.baud, parity, dataBits,
                                                         stopBits);
        case kPoolRtu:
            return std::make_unique<engine::ModBusRTU>(port.c_str(), s.baud, parity, dataBits,
                                                       stopBits);
        case kPoolSymax:
            return std::make_unique<engine::SyMax>(port.c_str(), s.netToNet != 0, s.priority != 0,
                                                   s.baud, parity,
                                                   static_cast<uint8_t>(s.errorChecking));
        default:
            return nullptr;
    }
}

ConnectionPool::ConnectionPool(Factory factory) : factory_(std::move(factory)) {}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool& ConnectionPool::instance() {
    // Never destroyed: polling threads of windows closed at shutdown may still give their
    // connection back while the process ends, since shutdown does not wait for them.
    static ConnectionPool* pool = new ConnectionPool(MakeEngineConnection);
    return *pool;
}

engine::PLCConnection* ConnectionPool::acquire(const ConnectionSettings& settings) {
    std::optional<PoolKey> key = PoolKeyFor(settings);
    if (!key) return nullptr;
    {
        std::unique_lock<std::mutex> hold(lock_);
        // The wait gives up the lock and tests this key again at each wake-up. If the other
        // caller's attempt made nothing, no entry is found below and this caller tries for itself.
        made_.wait(hold, [&] { return making_.count(*key) == 0; });
        auto found = entries_.find(*key);
        if (found != entries_.end()) {
            ++found->second.count;
            return found->second.connection.get();
        }
        making_.insert(*key);
    }
    std::unique_ptr<engine::PLCConnection> made = factory_(*key, settings);
    // Taken before the move below empties `made`.
    engine::PLCConnection* connection = made.get();
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Leaving making_ and entering entries_ happen under one lock, so a waiter cannot slip in
        // between and make a second connection. The count starts at 1 for this caller.
        making_.erase(*key);
        if (made) entries_.emplace(*key, Entry{std::move(made), 1});
    }
    // All are woken because waiters for different keys share made_; a single wake-up could go to
    // one whose key is still being made.
    made_.notify_all();
    return connection;
}

// A pointer that is not in the pool, null included, is ignored. An entry at 0 stays usable, and
// acquire or retain can raise it again before the next sweep.
void ConnectionPool::release(engine::PLCConnection* connection) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [key, entry] : entries_) {
        if (entry.connection.get() == connection) {
            --entry.count;
            return;
        }
    }
}

bool ConnectionPool::retain(engine::PLCConnection* connection) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [key, entry] : entries_) {
        if (entry.connection.get() == connection) {
            ++entry.count;
            return true;
        }
    }
    return false;
}

int ConnectionPool::sweep() {
    std::vector<std::unique_ptr<engine::PLCConnection>> idle;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.count <= 0) {  // below 0 only after a double release
                // Moved out before the erase, which would otherwise destroy the connection while
                // the lock is held.
                idle.push_back(std::move(it->second.connection));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroyed outside the lock: a closing stream waits for its thread, and a polling thread
    // releasing meanwhile must not wait for that.
    return static_cast<int>(idle.size());
}

size_t ConnectionPool::size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_.size();
}

// A result of 0 means idle but still in the pool until the next sweep.
int32_t ConnectionPool::useCount(const engine::PLCConnection* connection) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [key, entry] : entries_)
        if (entry.connection.get() == connection) return entry.count;
    return -1;
}

}  // namespace tsltool
