// The byte streams on their own: queueing, ordering, limits and callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/engine/internal/serial_stream.h"
#include "desktop/engine/internal/tcpip_stream.h"
#include "desktop/engine/status_codes.h"
#include "platform/serial_port.h"
#include "platform/socket.h"
#include "platform/wait.h"

using namespace engine;

namespace {

// Records what the stream thread hands over.
template <class Stream>
class Recording : public Stream {
  public:
    // The stream is opened in this body, not in the base constructor: by now the mutex, the vector
    // and the overrides exist, so a callback that comes at once finds them ready.
    template <class... Args>
    explicit Recording(Args... args) : Stream(args...) {
        opened = this->open();
    }
    // Closing has to happen here. In the base destructor the overrides and the members they use
    // would already be gone. A test may have closed the stream itself, so this can be the second
    // close.
    ~Recording() override { this->close(); }

    // Returns a copy made under the lock, so a test can compare it while the stream thread goes on
    // appending.
    std::vector<uint8_t> received() {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }
    bool opened = false;
    // These two are atomic because tests read them without taking the mutex.
    std::atomic<int> idles{0};
    std::atomic<int> largestChunk{0};

  protected:
    void onIdle() override { ++idles; }
    bool onReceive(int32_t length, const uint8_t* bytes) override {
        std::lock_guard<std::mutex> guard(mutex_);
        received_.insert(received_.end(), bytes, bytes + length);
        if (length > largestChunk) largestChunk = length;
        return true;
    }

  private:
    std::mutex mutex_;
    std::vector<uint8_t> received_;
};

// Polls every 10 ms for about 5 seconds at most. The condition is asked once more for the result,
// even after it has held, so it must have no side effects and must stay true once reached.
template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 500 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

}  // namespace

TEST(SerialStream, QueuedBytesGoOutInOrderAndReceivedOnesComeInChunks) {
    platform::Pty pty;
    int err = 0;
    ASSERT_TRUE(platform::PtyOpen(&pty, &err));
    {
        Recording<SerialStream> stream(pty.slavePath.c_str(), 19200, 2, 8, 0, 3, 1);
        ASSERT_TRUE(stream.opened);
        EXPECT_STREQ(stream.streamErrorText(), "No Error");
        // One byte over the limit is refused as a whole, with the status negated. Had any of it
        // been queued, zeros would precede the pattern compared below.
        std::vector<uint8_t> tooMuch(SerialStream::kTransmitBufferSize + 1);
        EXPECT_EQ(stream.sendBytes(static_cast<int32_t>(tooMuch.size()), tooMuch.data()),
                  -kStatusTransmitFull);

        // More than the pty holds unread: later sends queue behind a write under way.
        std::vector<uint8_t> expected;
        // 400 chunks of 97 bytes make 38800, all accepted before anyone reads. Each chunk starts 7
        // higher than the one before, modulo 256 (chunk 37 starts at 259 - 256 = 3), so swapped or
        // lost chunks show in the comparison.
        for (int chunk = 0; chunk < 400; ++chunk) {
            std::vector<uint8_t> bytes(97);
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(chunk * 7 + i);
            ASSERT_EQ(stream.sendBytes(static_cast<int32_t>(bytes.size()), bytes.data()), 0);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        std::vector<uint8_t> got;
        uint8_t buf[4096];
        // A silent wait uses up one of the 1000 turns, so missing bytes end the loop after about
        // 20 seconds and fail the comparison instead of hanging the test.
        for (int i = 0; i < 1000 && got.size() < expected.size(); ++i) {
            if (!platform::WaitReadable(pty.master, 20)) continue;
            long n = platform::SerialRead(pty.master, buf, sizeof buf, &err);
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        EXPECT_EQ(got, expected);

        const uint8_t reply[21] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                   12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
        // With chunks of at most 8 bytes, these 21 need at least three calls of onReceive, such as
        // 8 + 8 + 5.
        platform::SerialWrite(pty.master, reply, sizeof reply, &err);
        EXPECT_TRUE(eventually([&] { return stream.received().size() == sizeof reply; }));
        EXPECT_EQ(stream.received(), std::vector<uint8_t>(reply, reply + sizeof reply));
        EXPECT_LE(stream.largestChunk.load(), 8);  // the read chunk, raised from 3 to 8
        // At least three more idle calls must come with no traffic on the line, so a single late
        // one is not enough.
        int idlesBefore = stream.idles;
        EXPECT_TRUE(eventually([&] { return stream.idles > idlesBefore + 2; }));

        stream.close();
        EXPECT_FALSE(stream.streamOpen());
        EXPECT_EQ(stream.sendBytes(1, reply), -kStatusNotOpen);
    }
    platform::PtyClose(&pty);
}

TEST(TcpipStream, BufferLimitAndNoSendingWithoutAThread) {
    int err = 0;
    // Port 0 lets the system pick a free port, which SocketLocalPort then reports. The stream can
    // connect before TcpAccept runs because the listening socket's backlog completes the
    // connection.
    platform::Socket listener = platform::TcpListen("127.0.0.1", 0, 1, &err);
    ASSERT_NE(listener, platform::kInvalidSocket);
    Recording<TcpipStream> stream("127.0.0.1", platform::SocketLocalPort(listener));
    ASSERT_TRUE(stream.opened);
    platform::Socket peer = platform::TcpAccept(listener, &err);
    ASSERT_NE(peer, platform::kInvalidSocket);
    std::vector<uint8_t> bytes(TcpipStream::kTransmitBufferSize + 1, 0x33);
    EXPECT_EQ(stream.sendBytes(static_cast<int32_t>(bytes.size()), bytes.data()),
              -kStatusTransmitFull);
    // Exactly the limit is accepted, so the refused attempt before it must not have used up any
    // room.
    EXPECT_EQ(stream.sendBytes(TcpipStream::kTransmitBufferSize, bytes.data()), 0);
    const uint8_t hello[3] = {'a', 'b', 'c'};
    platform::SocketSend(peer, hello, sizeof hello, &err);
    EXPECT_TRUE(eventually([&] { return stream.received().size() == 3; }));
    stream.close();
    EXPECT_FALSE(stream.streamOpen());
    EXPECT_EQ(stream.sendBytes(3, hello), -kStatusNotOpen);
    platform::SocketClose(peer);
    platform::SocketClose(listener);
}

// Bytes queued while sends are held stay in the stream until the release, then arrive
// together; without a hold each queued piece goes out at once.
TEST(TcpipStream, HeldSendsLeaveTogetherAtTheRelease) {
    int err = 0;
    platform::Socket listener = platform::TcpListen("127.0.0.1", 0, 1, &err);
    ASSERT_NE(listener, platform::kInvalidSocket);
    Recording<TcpipStream> stream("127.0.0.1", platform::SocketLocalPort(listener));
    ASSERT_TRUE(stream.opened);
    platform::Socket peer = platform::TcpAccept(listener, &err);
    ASSERT_NE(peer, platform::kInvalidSocket);
    // Gives up after 2 seconds of silence or when the connection ends, returning what it has. One
    // read may also bring more than was wanted, so surplus bytes fail the comparisons as well.
    auto readAll = [&](size_t want) {
        std::vector<uint8_t> got;
        uint8_t buffer[64];
        while (got.size() < want && platform::WaitReadable(peer, 2000)) {
            long n = platform::SocketRecv(peer, buffer, sizeof buffer, &err);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    };
    const uint8_t pieces[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    stream.sendBytes(4, pieces[0]);
    // Emptying the socket before the hold matters: a leftover byte would make the silence check
    // below fail.
    EXPECT_EQ(readAll(4), std::vector<uint8_t>({1, 2, 3, 4}));

    stream.holdSending();
    for (const auto& piece : pieces)
        ASSERT_EQ(stream.sendBytes(4, piece), 0);
    EXPECT_FALSE(platform::WaitReadable(peer, 100)) << "sent before the release";
    stream.releaseSending();
    EXPECT_EQ(readAll(12), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    stream.close();
    platform::SocketClose(peer);
    platform::SocketClose(listener);
}
