#include "desktop/engine/internal/tcpip_stream.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "desktop/engine/status_codes.h"
#include "platform/error_text.h"
#include "platform/socket.h"
#include "platform/tick.h"

namespace engine {

namespace {

// The status a request without a reply ends with, for a socket error; 0 where the error says
// nothing a user can act on.
int32_t failureStatusOf(int err) {
    switch (platform::ClassifySocketError(err)) {
        case platform::SocketErrorKind::kConnectionRefused:
            return kStatusConnectionRefused;
        case platform::SocketErrorKind::kConnectionReset:
        case platform::SocketErrorKind::kConnectionAborted:
        case platform::SocketErrorKind::kNetworkReset:
            return kStatusConnectionReset;
        case platform::SocketErrorKind::kHostUnreachable:
        case platform::SocketErrorKind::kNetworkDown:
            return kStatusHostUnreachable;
        default:
            return 0;
    }
}

}  // namespace

TcpipStream::TcpipStream(const char* host, uint16_t port, int idleMs)
    : port_(port), idleMs_(idleMs) {
    size_t length = host ? std::strlen(host) : 0;
    hostTooLong_ = length > static_cast<size_t>(kMaxHostLength);
    if (!hostTooLong_ && length > 0) std::memcpy(host_, host, length);
}

TcpipStream::~TcpipStream() {
    close();
}

bool TcpipStream::stopRequested() {
    std::lock_guard<std::mutex> guard(lock_);
    return stopRequest_;
}

bool TcpipStream::open() {
    close();
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopRequest_ = false;
    }
    if (!connectSocket(false)) return false;
    bool started = wake_.ok();
    if (started) {
        std::lock_guard<std::mutex> guard(lock_);
        threadEnded_ = false;
        try {
            thread_ = std::thread(&TcpipStream::run, this);
        } catch (const std::system_error&) {
            started = false;
        }
    }
    if (!started) {
        setErrorText("Could not create thread.");
        std::lock_guard<std::mutex> guard(lock_);
        threadEnded_ = true;
        platform::SocketClose(socket_.exchange(platform::kInvalidSocket));
        return false;
    }
    return true;
}

void TcpipStream::close() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopRequest_ = true;
        }
        wake_.Signal();
        thread_.join();
    }
    std::lock_guard<std::mutex> guard(lock_);
    platform::Socket sock = socket_.exchange(platform::kInvalidSocket);
    if (sock != platform::kInvalidSocket) platform::SocketClose(sock);
    threadEnded_ = true;
}

bool TcpipStream::connectSocket(bool interruptible) {
    uint32_t address = 0;
    if (hostTooLong_ || !platform::ResolveHostIPv4(host_, &address)) {
        setErrorText("Name lookup failed");
        return false;
    }
    int err = 0;
    platform::Socket sock = platform::TcpSocket(&err);
    if (sock == platform::kInvalidSocket) {
        setErrorText("Could not construct socket");
        return false;
    }
    // The first connect blocks its caller (the window that asked for the connection), but no
    // longer than kConnectLimitMs: a host that never answers is reported, not waited for.
    int rc = interruptible ? connectWaiting(sock, address)
                           : platform::TcpConnectWithin(sock, address, port_, kConnectLimitMs);
    if (rc != 0) {
        linkFailure_ = failureStatusOf(rc);
        setErrorText("Connection failed");
        platform::SocketClose(sock);
        return false;
    }
    platform::SetNonBlocking(sock, true);
    platform::SetNoDelay(sock, true);  // requests are small and must not wait for each other
    std::lock_guard<std::mutex> guard(lock_);
    transmitCount_ = 0;  // bytes queued for an earlier connection mean nothing to this one
    sendError_ = 0;
    peerClosed_ = false;
    keptFor_ = std::thread::id();
    othersWaiting_ = false;
    waitedSinceTick_ = false;
    socket_ = sock;
    linkFailure_ = 0;
    return true;
}

int TcpipStream::connectWaiting(platform::Socket sock, uint32_t address) {
    platform::SetNonBlocking(sock, true);
    int rc = platform::TcpConnectStart(sock, address, port_);
    if (platform::ClassifyError(rc) != platform::ErrorKind::kInProgress) return rc;
    for (;;) {
        if (stopRequested()) return platform::ErrorCodeFor(platform::ErrorKind::kCancelled);
        platform::WaitItem items[2] = {platform::WaitItem::OnWake(wake_),
                                       platform::WaitItem::OnSocket(sock, false, true)};
        int waited = static_cast<int>(platform::TickMs() - lastIdle_);
        platform::WaitAny(items, 2, waited >= idleMs_ ? 0 : idleMs_ - waited);
        if (items[0].readable) wake_.Drain();
        if (items[1].writable) return platform::TcpConnectResult(sock);
        if (static_cast<int>(platform::TickMs() - lastIdle_) >= idleMs_) {
            std::lock_guard<std::mutex> receiving(receiveLock_);
            lastIdle_ = platform::TickMs();
            onIdle();
        }
    }
}

int32_t TcpipStream::sendBytes(int32_t length, const uint8_t* bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (threadEnded_) return -kStatusNotOpen;
    if (length < 0 || transmitCount_ + length > kTransmitBufferSize) return -kStatusTransmitFull;
    const bool wasEmpty = transmitCount_ == 0;
    std::memcpy(transmit_ + transmitCount_, bytes, static_cast<size_t>(length));
    transmitCount_ += length;
    if (wasEmpty && !held_) sendFromCallerLocked();
    return 0;
}

void TcpipStream::holdSending() {
    std::lock_guard<std::mutex> guard(lock_);
    held_ = true;
}

void TcpipStream::releaseSending() {
    std::lock_guard<std::mutex> guard(lock_);
    held_ = false;
    if (!threadEnded_ && transmitCount_ > 0) sendFromCallerLocked();
}

void TcpipStream::sendFromCallerLocked() {
    // A busy thread flushes before it waits again: bytes queued meanwhile (the next requests a
    // reply lets go, on the thread itself) leave with that one send, without a wake-up.
    if (threadBusy_) return;
    const platform::Socket sock = socket_.load();
    if (sock != platform::kInvalidSocket && sendError_ == 0) {
        // The thread sleeps: send at once from the caller's thread; the thread takes over
        // whatever is left. An error is left for the thread to report, as only it may close
        // the socket.
        int err = 0;
        long n = platform::SocketSend(sock, transmit_, static_cast<size_t>(transmitCount_), &err);
        if (n > 0) {
            std::memmove(transmit_, transmit_ + n, static_cast<size_t>(transmitCount_ - n));
            transmitCount_ -= static_cast<int32_t>(n);
        } else if (n < 0 &&
                   platform::ClassifySocketError(err) != platform::SocketErrorKind::kWouldBlock) {
            sendError_ = err;
            if (callerReads_) readerWake_.Signal();  // the reader lets go
        }
    }
    if (transmitCount_ > 0 || sendError_ != 0) wake_.Signal();
}

bool TcpipStream::failLocked(int err) {
    if (callerReads_) {
        if (sendError_ == 0) sendError_ = err;
        readerWake_.Signal();  // the reader lets go
        return false;
    }
    ioErrorLocked(err);
    return true;
}

void TcpipStream::ioErrorLocked(int err) {
    linkFailure_ = failureStatusOf(err);
    setIoErrorText(err);
    platform::SocketClose(socket_.exchange(platform::kInvalidSocket));
}

bool TcpipStream::flushLocked() {
    if (sendError_ != 0) {
        if (callerReads_) return true;  // reported once the reading caller lets go
        int err = sendError_;
        sendError_ = 0;
        ioErrorLocked(err);
        return false;
    }
    while (transmitCount_ > 0) {
        int err = 0;
        long n = platform::SocketSend(socket_.load(), transmit_,
                                      static_cast<size_t>(transmitCount_), &err);
        if (n < 0) {
            if (platform::ClassifySocketError(err) == platform::SocketErrorKind::kWouldBlock) break;
            return !failLocked(err);
        }
        if (n == 0) break;
        std::memmove(transmit_, transmit_ + n, static_cast<size_t>(transmitCount_ - n));
        transmitCount_ -= static_cast<int32_t>(n);
    }
    return true;
}

void TcpipStream::onConnected(int32_t) {}

void TcpipStream::run() {
    lastIdle_ = platform::TickMs();
    auto idleDue = [this] { return static_cast<int>(platform::TickMs() - lastIdle_) >= idleMs_; };
    auto timeToIdle = [this] {
        int waited = static_cast<int>(platform::TickMs() - lastIdle_);
        return waited >= idleMs_ ? 0 : idleMs_ - waited;
    };
    auto tickIdle = [this] {
        std::lock_guard<std::mutex> receiving(receiveLock_);
        lastIdle_ = platform::TickMs();
        onIdle();
    };
    while (!stopRequested()) {
        if (socket_.load() == platform::kInvalidSocket) {
            const int32_t lostWith = linkFailure_.load();
            if (connectSocket(true)) {
                std::lock_guard<std::mutex> receiving(receiveLock_);
                onConnected(lostWith);
                continue;
            }
            platform::WaitItem wake = platform::WaitItem::OnWake(wake_);
            platform::WaitAny(&wake, 1, idleMs_);
            if (wake.readable) wake_.Drain();
            tickIdle();
            continue;
        }
        const platform::Socket sock = socket_.load();
        bool sending, watchRead;
        {
            // Sending and going to sleep in one step, so that bytes queued after the send are
            // either seen here or sent by their caller.
            std::lock_guard<std::mutex> guard(lock_);
            // Held bytes wait for their release, which sends them or wakes this thread.
            if (!held_ && !flushLocked()) continue;
            // An error kept for a reading caller stops the sending too: a failed socket stays
            // writable, and watching it would only spin until the caller lets go.
            sending = transmitCount_ > 0 && !held_ && sendError_ == 0;
            if (othersWaiting_ || sendError_ != 0) keptFor_ = std::thread::id();
            // While a caller reads, or input is kept for one, the socket's input is its own.
            watchRead = !peerClosed_ && !callerReads_ && keptFor_ == std::thread::id();
            if (watchRead) othersWaiting_ = false;
            threadWatches_ = watchRead;
            threadBusy_ = false;
        }
        platform::WaitItem items[2] = {platform::WaitItem::OnWake(wake_),
                                       platform::WaitItem::OnSocket(sock, watchRead, sending)};
        platform::WaitAny(items, watchRead || sending ? 2 : 1, timeToIdle());
        {
            std::lock_guard<std::mutex> guard(lock_);
            threadBusy_ = true;
            if (threadWatches_) {
                threadWatches_ = false;
                handedOver_.notify_all();
            }
        }
        if (items[0].readable) wake_.Drain();
        if (watchRead && items[1].readable) receiveOnce(sock);
        // Replies finish their requests as they come; the idle tick is for what did not come.
        if (idleDue()) {
            bool unwatched;
            {
                std::lock_guard<std::mutex> guard(lock_);
                // Input kept for a thread that did not wait for a whole interval comes back.
                if (!waitedSinceTick_) keptFor_ = std::thread::id();
                waitedSinceTick_ = false;
                unwatched = !watchRead && !callerReads_ && !peerClosed_;
            }
            if (unwatched) receivePending(sock);
            tickIdle();
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    platform::Socket last = socket_.exchange(platform::kInvalidSocket);
    if (last != platform::kInvalidSocket) platform::SocketClose(last);
    threadEnded_ = true;
    threadBusy_ = false;
    threadWatches_ = false;
    handedOver_.notify_all();
    readerWake_.Signal();  // a reader still waiting finds the socket gone
}

long TcpipStream::receiveOnce(platform::Socket sock) {
    std::lock_guard<std::mutex> receiving(receiveLock_);
    int err = 0;
    long n = platform::SocketRecv(sock, receive_, sizeof receive_, &err);
    if (n > 0) {
        onReceive(static_cast<int32_t>(n), receive_);
        return n;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (n == 0) {
        peerClosed_ = true;
        linkFailure_ = kStatusConnectionClosed;
    } else if (platform::ClassifySocketError(err) != platform::SocketErrorKind::kWouldBlock) {
        failLocked(err);
    }
    return 0;
}

void TcpipStream::receivePending(platform::Socket sock) {
    for (;;) {
        platform::WaitItem item = platform::WaitItem::OnSocket(sock, true);
        if (platform::WaitAny(&item, 1, 0) <= 0 || !item.readable) return;
        // A short chunk took all there was.
        if (receiveOnce(sock) < kReceiveChunk) return;
    }
}

bool TcpipStream::readingHereLocked() const {
    return callerReads_ && reader_ == std::this_thread::get_id();
}

bool TcpipStream::lendableLocked() const {
    return !callerReads_ && !threadEnded_ && !peerClosed_ && sendError_ == 0 &&
           socket_.load() != platform::kInvalidSocket && readerWake_.ok();
}

void TcpipStream::handOverLocked(std::unique_lock<std::mutex>& guard) {
    if (!threadWatches_) return;
    // The thread sleeps on the socket: once it has woken, only the new reader reads.
    wake_.Signal();
    handedOver_.wait(guard, [this] { return !threadWatches_; });
}

bool TcpipStream::beginCallerRead() {
    std::unique_lock<std::mutex> guard(lock_);
    if (!lendableLocked()) return false;
    callerReads_ = true;
    lentForWait_ = false;
    reader_ = std::this_thread::get_id();
    keptFor_ = std::thread::id();
    handOverLocked(guard);
    return true;
}

bool TcpipStream::lendForWait() {
    std::unique_lock<std::mutex> guard(lock_);
    const std::thread::id me = std::this_thread::get_id();
    if (callerReads_) {
        // Another thread reads meanwhile; one that reads for a single wait must not keep the
        // input afterwards, or this thread's reply would wait for the next idle tick.
        if (lentForWait_ && reader_ != me) othersWaiting_ = true;
        return false;
    }
    if (!lendableLocked()) return false;
    callerReads_ = true;
    lentForWait_ = true;
    reader_ = me;
    keptFor_ = std::thread::id();
    waitedSinceTick_ = true;
    handOverLocked(guard);
    return true;
}

void TcpipStream::giveBackAfterWait() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!readingHereLocked() || !lentForWait_) return;  // an error ended the loan already
    callerReads_ = false;
    lentForWait_ = false;
    reader_ = std::thread::id();
    waitedSinceTick_ = true;
    if (othersWaiting_) {
        wake_.Signal();  // the stream's thread watches again
        return;
    }
    keptFor_ = std::this_thread::get_id();
}

void TcpipStream::noteCallerRequest() {
    std::lock_guard<std::mutex> guard(lock_);
    const std::thread::id me = std::this_thread::get_id();
    if (callerReads_) {
        if (lentForWait_ && reader_ != me) othersWaiting_ = true;
        return;
    }
    if (keptFor_ != std::thread::id() && keptFor_ != me) {
        keptFor_ = std::thread::id();
        wake_.Signal();
    }
}

void TcpipStream::endCallerRead() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!readingHereLocked() || lentForWait_) return;
    callerReads_ = false;
    reader_ = std::thread::id();
    // The thread watches the socket again (and reports an error the caller left).
    wake_.Signal();
}

int TcpipStream::waitReceiving(platform::Event* const* events, int count, int timeoutMs) {
    // A wait that is over at once needs no loan, and a look with no wait takes none: kept
    // input would leave the replies to a thread that may never wait for them.
    const int found = platform::Event::WaitAny(events, count, 0);
    if (found >= 0 || timeoutMs == 0) return found;
    const bool lent = lendForWait();
    const int result = receiveWaiting(events, count, timeoutMs);
    if (lent) giveBackAfterWait();
    return result;
}

int TcpipStream::receiveWaiting(platform::Event* const* events, int count, int timeoutMs) {
    const uint32_t start = platform::TickMs();
    for (;;) {
        const int found = platform::Event::WaitAny(events, count, 0);
        if (found >= 0) return found;
        int left = -1;
        if (timeoutMs >= 0) {
            const int spent = static_cast<int>(platform::TickMs() - start);
            if (spent >= timeoutMs) return -1;
            left = timeoutMs - spent;
        }
        platform::Socket sock = platform::kInvalidSocket;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (readingHereLocked()) {
                sock = socket_.load();
                if (sendError_ != 0 || peerClosed_ || sock == platform::kInvalidSocket) {
                    // Nothing more to receive here: the thread takes over (and reports).
                    sock = platform::kInvalidSocket;
                    callerReads_ = false;
                    lentForWait_ = false;
                    reader_ = std::thread::id();
                    wake_.Signal();
                }
            }
        }
        if (sock == platform::kInvalidSocket) return platform::Event::WaitAny(events, count, left);
        // The events are set by other threads too (a timeout on the idle tick, a stop): each
        // Set() meanwhile signals the reader's wake-up, as does an error the loan must end for.
        platform::WaitItem item = platform::WaitItem::OnSocket(sock, true);
        const int got = platform::Event::WaitAnyOr(events, count, &item, readerWake_, left);
        if (got >= 0 && got < count) return got;
        if (got == count && item.readable) receiveOnce(sock);
    }
}

}  // namespace engine
