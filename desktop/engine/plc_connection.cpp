#include "desktop/engine/plc_connection.h"

namespace engine {

PLCConnection::~PLCConnection() = default;

// 0 is neither a refusal code nor a negated status; a synchronous caller reads it as zero items.
// The event is not set, so an asynchronous caller must not wait on it after a 0. The other
// operations down to writeFileRecords() behave the same way.
RequestHandle PLCConnection::readCoils(int32_t, const RouteEntry*, int32_t, int32_t, uint8_t*,
                                       EventHandle) {
    return 0;
}
RequestHandle PLCConnection::readInputs(int32_t, const RouteEntry*, int32_t, int32_t, uint8_t*,
                                        EventHandle) {
    return 0;
}
RequestHandle PLCConnection::readHoldingRegisters(int32_t, const RouteEntry*, int32_t, int32_t,
                                                  uint16_t*, EventHandle) {
    return 0;
}
RequestHandle PLCConnection::readInputRegisters(int32_t, const RouteEntry*, int32_t, int32_t,
                                                uint16_t*, EventHandle) {
    return 0;
}
RequestHandle PLCConnection::readFileRecords(int32_t, const RouteEntry*, int32_t, int32_t, int32_t,
                                             uint16_t*, EventHandle) {
    return 0;
}
RequestHandle PLCConnection::readExceptionStatus(int32_t, const RouteEntry*, uint8_t*,
                                                 EventHandle) {
    return 0;
}
RequestHandle PLCConnection::diagnose(int32_t, const RouteEntry*, uint16_t, uint16_t, uint16_t*,
                                      EventHandle) {
    return 0;
}
RequestHandle PLCConnection::writeCoil(int32_t, const RouteEntry*, int32_t, int32_t, EventHandle) {
    return 0;
}
RequestHandle PLCConnection::writeRegister(int32_t, const RouteEntry*, int32_t, uint16_t,
                                           EventHandle) {
    return 0;
}
RequestHandle PLCConnection::writeCoils(int32_t, const RouteEntry*, int32_t, int32_t,
                                        const uint8_t*, EventHandle) {
    return 0;
}
RequestHandle PLCConnection::writeRegisters(int32_t, const RouteEntry*, int32_t, int32_t,
                                            const uint16_t*, EventHandle) {
    return 0;
}
RequestHandle PLCConnection::writeFileRecords(int32_t, const RouteEntry*, int32_t, int32_t, int32_t,
                                              const uint16_t*, EventHandle, uint8_t) {
    return 0;
}
// An unfinished request also gives -1. Status and route are not written, so the caller must not
// read them afterwards.
int32_t PLCConnection::collect(RequestHandle, int32_t*, RouteEntry*) {
    return -1;
}
// False means the request was not withdrawn, so its destination must stay valid.
bool PLCConnection::cancel(RequestHandle) {
    return false;
}
void PLCConnection::setMaxAsyncReads(int32_t) {}

void PLCConnection::holdSends(bool) {}
const char* PLCConnection::errorText() {
    return "Virtual Base Class Connection";
}
const char* PLCConnection::statusText(int32_t) {
    return "Not a connection";
}
int32_t PLCConnection::addRequestSlots(int32_t) {
    return 0;
}
void PLCConnection::onRequestTimeout() {}

bool PLCConnection::beginReading() {
    return false;
}

void PLCConnection::endReading() {}

int PLCConnection::waitAny(platform::Event* const* events, int count, int timeoutMs) {
    return platform::Event::WaitAny(events, count, timeoutMs);
}
bool PLCConnection::isOpen() {
    return false;
}
WireTap* PLCConnection::wireTap() {
    return nullptr;
}

}  // namespace engine
