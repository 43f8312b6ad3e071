// One queued Modbus request, recycled through the lists of a connection, and the intrusive
// list that holds it. Records are allocated once and never per request.
#pragma once
#include <cstdint>

#include "desktop/engine/plc_connection.h"

namespace engine {

constexpr int kMaxPduLength = 256;

class RequestList;

struct ModbusRequest {
    uint32_t deadline = 0;      // the timeout until its clock runs, then the absolute tick
    bool clockRunning = false;  // from transmit, or from the first wait for a held line
    int32_t timeout = 0;        // milliseconds, as asked
    uint32_t sentAt = 0;        // the tick of transmit
    int64_t sentUs = 0;  // traffic::MonotonicMicros() of transmit while the tap listens, else 0
    EventHandle event = nullptr;
    int32_t status = 0;
    int32_t key = 0;    // what transmit returned; replies are matched by it
    int32_t count = 0;  // items the reply delivered
    void* data = nullptr;
    int32_t length = 0;  // PDU bytes
    RouteEntry route[kRouteEntries] = {};
    uint8_t pdu[kMaxPduLength] = {};  // address, function code, function data
    ModbusRequest* next = nullptr;
    ModbusRequest* previous = nullptr;

    // Bytes the destination holds: no reply writes past them, whatever it announces.
    int32_t capacity = 0;
    // Bumped whenever the record is collected, so that a stale handle never reaches a record
    // that now serves someone else.
    uint32_t generation = 0;
    int32_t slot = 0;
    RequestList* list = nullptr;  // the list holding the record
};

// Doubly linked list through ModbusRequest::next / previous.
class RequestList {
  public:
    bool empty() const { return head_ == nullptr; }
    ModbusRequest* front() const { return head_; }
    void pushFront(ModbusRequest* r);
    void pushBack(ModbusRequest* r);
    void remove(ModbusRequest* r);
    ModbusRequest* popFront();

  private:
    ModbusRequest* head_ = nullptr;
    ModbusRequest* tail_ = nullptr;
};

}  // namespace engine
