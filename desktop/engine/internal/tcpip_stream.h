// A TCP connection with an I/O thread that sends queued bytes, receives replies and, after a
// send or receive error, reconnects every 100 ms until it is closed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "desktop/engine/internal/byte_stream.h"
#include "platform/event.h"
#include "platform/wait.h"

namespace engine {

class TcpipStream : public ByteStream {
  public:
    // Host names longer than kMaxHostLength characters are refused ("Name lookup failed")
    // rather than cut to a different name. `idleMs` is the longest time between idle ticks
    // (timeouts, reconnecting); only tests that must tell a prompt reply from one taken at a
    // tick make it longer.
    TcpipStream(const char* host, uint16_t port, int idleMs = kIdleIntervalMs);
    ~TcpipStream() override;

    static constexpr int kMaxHostLength = 511;
    static constexpr int32_t kTransmitBufferSize = 1024;
    static constexpr int kConnectLimitMs = 5000;
    static constexpr int32_t kReceiveChunk = 1024;

    // Connects (blocking) and starts the I/O thread. After a failed first connection there is
    // no thread and the stream stays unusable.
    bool open();
    // Stops the thread (it closes the socket) and waits for it to end. Safe more than once.
    void close();

    // 0 when queued, -39 when the transmit buffer would exceed its size. Bytes queued while the
    // connection is down are kept for the thread and dropped when it reconnects. Without a
    // thread (first connection failed, or closed) nothing would ever send them: -38.
    int32_t sendBytes(int32_t length, const uint8_t* bytes);
    // Queued bytes wait while sends are held and leave together, in as few writes as the
    // socket takes, when they are released.
    void holdSending();
    void releaseSending();
    bool streamOpen() const { return socket_.load() != platform::kInvalidSocket; }

    // A caller that waits for its own replies may receive them on its own thread: a reply then
    // costs one wake-up (the caller's) instead of two (the stream's thread, then the caller).
    // Between beginCallerRead(), true when granted (connected, no other caller reading), and
    // endCallerRead(), the stream's thread leaves the socket's input to that caller, which
    // receives while it waits in waitReceiving(). The stream's thread still sends what the
    // caller could not, and still ticks idle (timeouts). An error met meanwhile ends the loan:
    // only the stream's thread closes the socket and reconnects, once the caller has let go.
    bool beginCallerRead();
    void endCallerRead();
    // As platform::Event::WaitAny, receiving meanwhile on the thread that holds the loan. A
    // thread that holds none is lent the input for this one wait when nobody else reads, and
    // keeps it afterwards: the stream's thread leaves it alone until that thread's next wait,
    // so a caller that sends and waits in turn pays no hand-over per request. The stream's
    // thread takes kept input back as soon as another thread makes a request or waits, after
    // an error, and after an idle interval in which the keeper did not wait; while input is
    // kept, each idle tick first receives what has come, so that no reply that came in time is
    // found overdue. A reply that the keeper waits for otherwise (the event's own wait) is
    // taken at the next idle tick.
    int waitReceiving(platform::Event* const* events, int count, int timeoutMs);
    // Called on a requesting thread before its request is queued: a request from any thread but
    // the keeper's takes kept input back, so that its reply is received at once.
    void noteCallerRequest();
    // Why no reply can come, as far as the stream knows: 0, or the status of the last failure
    // of the connection (refused, reset, closed by the peer, host unreachable) until the next
    // connection succeeds.
    int32_t linkFailure() const { return linkFailure_.load(); }

  protected:
    // Called on the stream's thread each time it has connected again after a failure, before
    // any byte of the new connection is received: nothing buffered from the old connection
    // belongs to it, and nothing sent on it will be answered. `lostWith` is the status of why
    // the old one ended (linkFailure()), 0 when the stream does not know.
    virtual void onConnected(int32_t lostWith);

  private:
    void run();
    // Resolves, creates the socket and connects. `interruptible` waits for the connection
    // beside the wake-up, so that close() and idle ticks are not held up by a slow connect.
    bool connectSocket(bool interruptible);
    int connectWaiting(platform::Socket sock, uint32_t address);
    // Sends what the socket takes now, with the lock held; false after an error closed the
    // socket.
    bool flushLocked();
    // Sends from the caller's thread while the stream thread sleeps, and wakes it for whatever
    // is left or for an error to report.
    void sendFromCallerLocked();
    void ioErrorLocked(int err);
    // ioErrorLocked, unless a caller reads: the error then waits in sendError_ until it lets
    // go. True when the socket was closed.
    bool failLocked(int err);
    // One receive into receive_ and its delivery to onReceive(), on whichever thread reads;
    // the bytes received, 0 when none.
    long receiveOnce(platform::Socket sock);
    // Whether this thread holds the loan of the socket's input; with the lock held.
    bool readingHereLocked() const;
    // Whether the input can be lent now; with the lock held.
    bool lendableLocked() const;
    // Waits, with the lock held through `guard`, until the stream's thread no longer watches
    // the socket's input.
    void handOverLocked(std::unique_lock<std::mutex>& guard);
    // The loan of waitReceiving() for one wait: taken when nobody reads, and ended after the
    // wait, the input then kept for this thread unless another one waits for a reply.
    bool lendForWait();
    void giveBackAfterWait();
    // waitReceiving() once any loan is settled.
    int receiveWaiting(platform::Event* const* events, int count, int timeoutMs);
    // What has come on a socket nobody watched, received before the idle tick.
    void receivePending(platform::Socket sock);
    bool stopRequested();

    char host_[kMaxHostLength + 1] = {};
    bool hostTooLong_ = false;
    const uint16_t port_;
    const int idleMs_;
    std::atomic<platform::Socket> socket_{platform::kInvalidSocket};
    std::atomic<int32_t> linkFailure_{0};
    // Held around receive_, onReceive(), onIdle() and onConnected(), so that a reading caller
    // and the stream's thread never run them at once. Taken before the lock below, never with
    // it held.
    std::mutex receiveLock_;
    uint8_t receive_[kReceiveChunk];

    std::mutex lock_;  // transmit buffer and count, closing the socket, the two flags below
    uint8_t transmit_[kTransmitBufferSize];
    int32_t transmitCount_ = 0;
    bool stopRequest_ = false;
    bool threadEnded_ = true;
    // An I/O error met outside the thread (or while a caller reads), reported by the thread
    // once no caller reads.
    int sendError_ = 0;
    // The thread is awake and will send before it waits again: bytes queued meanwhile wait for
    // that one send instead of costing a send each.
    bool threadBusy_ = false;
    bool held_ = false;  // holdSending() until releaseSending()
    // The peer closed its side: nothing more to read, and a closed socket stays readable, so
    // it is no longer watched for reading. The next failing send ends the connection.
    bool peerClosed_ = false;
    // The loan of the socket's input to a caller, and the thread holding it: for one wait of
    // waitReceiving() (lentForWait_) or until endCallerRead().
    bool callerReads_ = false;
    bool lentForWait_ = false;
    std::thread::id reader_;
    // The thread that input lent for a wait is kept for between its waits; none when the
    // stream's thread watches it.
    std::thread::id keptFor_;
    // A thread other than the one reading for a single wait waits for a reply or has made a
    // request: the reader gives the input back to the stream's thread instead of keeping it.
    bool othersWaiting_ = false;
    // A wait was lent the input since the last idle tick: kept input stays kept.
    bool waitedSinceTick_ = false;
    // The stream's thread waits with the socket's input among its items; a caller asking for
    // the loan waits until it no longer does.
    bool threadWatches_ = false;
    std::condition_variable handedOver_;

    std::thread thread_;
    platform::WakeUp wake_;
    // Wakes the caller reading on the socket: its events set, or an error met elsewhere.
    platform::WakeUp readerWake_;
    uint32_t lastIdle_ = 0;  // thread only
};

}  // namespace engine
