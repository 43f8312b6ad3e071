// A connection whose transport is the test: transmit() records each PDU and returns the next
// key (or a refusal chosen by the test), and the test plays the receiver by calling
// completeReply() and expireRequests() itself.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "desktop/engine/modbus_base.h"

namespace enginetest {

class FakeLink : public engine::ModBusBase {
  public:
    struct Sent {
        int32_t key;
        std::vector<uint8_t> pdu;
    };

    // Serial framings match replies by key 0; Modbus TCP by transaction identifiers from 0.
    explicit FakeLink(int32_t firstKey = 100, bool counting = true)
        : nextKey_(firstKey), counting_(counting) {}

    std::vector<Sent> sent() {
        std::lock_guard<std::mutex> guard(mutex_);
        return sent_;
    }
    size_t sentCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return sent_.size();
    }
    using engine::ModBusBase::failAllInFlight;
    using engine::ModBusBase::failInFlight;

    // The next transmits return this (e.g. -38) instead of a key; 0 restores keys.
    void refuseWith(int32_t code) {
        std::lock_guard<std::mutex> guard(mutex_);
        refusal_ = code;
    }

  protected:
    int32_t transmit(const engine::RouteEntry*, int32_t length, const uint8_t* pdu) override {
        std::lock_guard<std::mutex> guard(mutex_);
        if (refusal_ < 0) return refusal_;
        sent_.push_back({nextKey_, std::vector<uint8_t>(pdu, pdu + length)});
        return counting_ ? nextKey_++ : nextKey_;
    }

  private:
    std::mutex mutex_;
    std::vector<Sent> sent_;
    int32_t nextKey_;
    const bool counting_;
    int32_t refusal_ = 0;
};

inline const engine::RouteEntry kRoute1[engine::kRouteEntries] = {
    1,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

}  // namespace enginetest
