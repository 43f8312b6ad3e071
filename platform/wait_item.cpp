// The parts of the wait that every system shares: what an item waits on, and the one-item waits.
#include "platform/wait.h"

namespace platform {

WaitItem WaitItem::OnSocket(Socket s, bool read, bool write) {
    WaitItem item;
    item.kind = Kind::kSocket;
    item.socket = s;
    item.wantRead = read;
    item.wantWrite = write;
    return item;
}

WaitItem WaitItem::OnSerial(SerialHandle h, bool read, bool write) {
    WaitItem item;
    item.kind = Kind::kSerial;
    item.serial = h;
    item.wantRead = read;
    item.wantWrite = write;
    return item;
}

WaitItem WaitItem::OnWake(const WakeUp& wake) {
    WaitItem item;
    item.kind = Kind::kWake;
    item.wake = &wake;
    item.wantRead = true;
    return item;
}

bool WaitReadable(Socket s, int timeoutMs) {
    WaitItem item = WaitItem::OnSocket(s, true);
    return WaitAny(&item, 1, timeoutMs) > 0 && item.readable;
}

bool WaitReadable(SerialHandle h, int timeoutMs) {
    WaitItem item = WaitItem::OnSerial(h, true);
    return WaitAny(&item, 1, timeoutMs) > 0 && item.readable;
}

}  // namespace platform
