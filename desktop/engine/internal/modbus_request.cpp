#include "desktop/engine/internal/modbus_request.h"

namespace engine {

void RequestList::pushFront(ModbusRequest* r) {
    r->previous = nullptr;
    r->next = head_;
    if (head_)
        head_->previous = r;
    else
        tail_ = r;
    head_ = r;
    r->list = this;
}

void RequestList::pushBack(ModbusRequest* r) {
    r->next = nullptr;
    r->previous = tail_;
    if (tail_)
        tail_->next = r;
    else
        head_ = r;
    tail_ = r;
    r->list = this;
}

void RequestList::remove(ModbusRequest* r) {
    if (r->previous)
        r->previous->next = r->next;
    else
        head_ = r->next;
    if (r->next)
        r->next->previous = r->previous;
    else
        tail_ = r->previous;
    r->next = r->previous = nullptr;
    r->list = nullptr;
}

ModbusRequest* RequestList::popFront() {
    ModbusRequest* r = head_;
    if (r) remove(r);
    return r;
}

}  // namespace engine
