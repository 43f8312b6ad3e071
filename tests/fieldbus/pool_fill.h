// Fills the body of every buffer in the message pool with one byte, so that a test can tell
// bytes a frame left behind from bytes the code under test wrote.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fieldbus/message_buffer.h"

namespace fieldbustest {

inline void FillPooledBuffers(uint8_t byte) {
    std::vector<fieldbus::MessageBuffer*> all;
    while (fieldbus::MessageBuffer* b = fieldbus::PoolTake()) {
        std::fill(std::begin(b->body), std::end(b->body), byte);
        all.push_back(b);
    }
    for (fieldbus::MessageBuffer* b : all)
        fieldbus::PoolGive(b);
}

}  // namespace fieldbustest
