#include "desktop/engine/internal/symax_message.h"

namespace engine::symax {

void MessageList::pushFront(Message* m) {
    m->previous = nullptr;
    m->next = head;
    if (head)
        head->previous = m;
    else
        tail = m;
    head = m;
    m->list = this;
}

void MessageList::pushBack(Message* m) {
    m->next = nullptr;
    m->previous = tail;
    if (tail)
        tail->next = m;
    else
        head = m;
    tail = m;
    m->list = this;
}

void MessageList::remove(Message* m) {
    if (m->previous)
        m->previous->next = m->next;
    else
        head = m->next;
    if (m->next)
        m->next->previous = m->previous;
    else
        tail = m->previous;
    m->next = m->previous = nullptr;
    m->list = nullptr;
}

Message* MessageList::popFront() {
    Message* m = head;
    if (m) remove(m);
    return m;
}

}  // namespace engine::symax
