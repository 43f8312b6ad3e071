// One Sy/Max message of the engine's link layer, from queueing to collect, and the recycled
// pool and lists that hold it.
#pragma once
#include <cstdint>

#include "desktop/engine/internal/symax_wire.h"
#include "desktop/engine/plc_connection.h"

namespace engine::symax {

// Message states; a finished message carries 0, the device's error code, or one of the link's
// own codes (collect reports them as 400 + status).
enum MessageStatus : int32_t {
    kDone = 0,
    kNoAnswer = 115,       // "Device Timeout"
    kRefused = 150,        // "Negitive Ack"
    kAwaitingReply = 151,  // "Waiting For Reply"
    kAwaitingAck = 152,    // "Waiting For Ack"
};

constexpr int32_t kPollIntervalMs = 50;
constexpr int32_t kMaxEnquiries = 8;
constexpr int32_t kMaxResends = 8;

struct Message {
    int32_t status = kAwaitingAck;
    int32_t result = 0;  // what collect reports once finished: 0, 400 + code, or 38 / 39
    int32_t count = 0;   // registers requested; on a read reply, the registers delivered
    int32_t enquiries = 0;
    int32_t resends = 0;
    uint32_t deadline = 0;
    int32_t interval = kPollIntervalMs;
    RouteEntry route[kRouteEntries] = {};  // the caller's, handed back by collect
    uint8_t routeChars[kMaxRouteChars] = {};
    int32_t routeLength = 0;
    // The drops as sent, against which a reply's route is matched read backwards.
    uint8_t wireDrops[kMaxDrops + 1] = {};
    int32_t wireDropCount = 0;
    uint8_t toggleAtSend = 0;
    bool expectsReply = true;  // native messages; a tunnel's reply goes to the Modbus queue
    int32_t bodyLength = 0;
    uint8_t body[kMaxBody] = {};
    uint8_t transaction = 0;
    uint16_t* destination = nullptr;  // read data lands here
    EventHandle event = nullptr;

    // Pool bookkeeping: a handle names the slot and the generation it was issued for.
    int32_t slot = 0;
    uint32_t generation = 0;
    Message* next = nullptr;
    Message* previous = nullptr;
    struct MessageList* list = nullptr;
};

struct MessageList {
    Message* head = nullptr;
    Message* tail = nullptr;
    bool empty() const { return head == nullptr; }
    void pushFront(Message* m);
    void pushBack(Message* m);
    void remove(Message* m);
    Message* popFront();
};

}  // namespace engine::symax
