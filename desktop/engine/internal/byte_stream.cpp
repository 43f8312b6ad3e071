#include "desktop/engine/internal/byte_stream.h"

#include <cstdio>
#include <cstring>

namespace engine {

ByteStream::ByteStream() {
    std::snprintf(errorText_, sizeof errorText_, "%s", "No Error");
}

ByteStream::~ByteStream() = default;

const char* ByteStream::streamErrorText() const {
    // The stream thread may rewrite the text at any time; callers get a stable copy.
    thread_local char copy[kErrorTextSize];
    std::lock_guard<std::mutex> guard(textLock_);
    std::memcpy(copy, errorText_, sizeof copy);
    return copy;
}

void ByteStream::onIdle() {}

bool ByteStream::onReceive(int32_t, const uint8_t*) {
    return false;
}

int32_t ByteStream::bytesDue() {
    return 0;
}

void ByteStream::setErrorText(const char* text) {
    std::lock_guard<std::mutex> guard(textLock_);
    std::snprintf(errorText_, sizeof errorText_, "%s", text);
}

void ByteStream::setIoErrorText(long errorNumber) {
    std::lock_guard<std::mutex> guard(textLock_);
    std::snprintf(errorText_, sizeof errorText_, "\nI/O Error %li", errorNumber);
}

}  // namespace engine
