// The Modbus TCP and RTU-over-TCP masters against scripted peers: framing, matching, errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "fieldbus/internal/link_handle.h"
#include "fieldbus/link.h"
#include "fieldbus/modbus_wire.h"
#include "full_backlog_listener.h"
#include "scripted_peer.h"
#include "wire_checks/modbus_checks.h"

using namespace fieldbus;
using Bytes = std::vector<uint8_t>;

namespace {

// An MBAP reply to `req` carrying `pdu`, with the request's transaction id plus `idDelta`.
Bytes MbapReply(const Bytes& req, const Bytes& pdu, int idDelta = 0) {
    // A negative idDelta makes the reply look older than the request, a positive one newer; the
    // cast wraps it to 16 bits.
    uint16_t tid = static_cast<uint16_t>(Get16(req.data()) + idDelta);
    // Transaction id, protocol id 0, length, then the request's unit. The length counts the unit
    // byte too, so the pdu {3, 2, 0, 1} gives 5; only its low byte is filled in, which holds for a
    // pdu of up to 254 bytes.
    Bytes r = {static_cast<uint8_t>(tid >> 8),
               static_cast<uint8_t>(tid),
               0,
               0,
               0,
               static_cast<uint8_t>(pdu.size() + 1),
               req[6]};
    r.insert(r.end(), pdu.begin(), pdu.end());
    return r;
}

Bytes WithCrc(Bytes frame) {
    uint16_t crc = wire_checks::Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

TEST(ModbusTcp, RequestFrameAndReadReply) {
    Bytes seen;
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        seen = p.ReadRequest(s);
        // Function 3, byte count 4, then two registers, high byte first. seen is filled before the
        // reply goes out, so it is complete once the read returns.
        ScriptedPeer::Send(s, MbapReply(seen, {3, 4, 0x12, 0x34, 0x00, 0x07}));
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 9);
    ASSERT_NE(h, nullptr);
    SetTransnum(h, 7);  // the counter is now 6; the request carries 7
    uint16_t w[2] = {};
    EXPECT_EQ(Read4X(h, 100, 2, w), 1);
    // Id 7, protocol 0, length 6, unit 9, function 3, address 99, count 2: register numbers start
    // at 1 in the call and at 0 on the wire.
    EXPECT_EQ(seen, (Bytes{0, 7, 0, 0, 0, 6, 9, 3, 0, 99, 0, 2}));
    EXPECT_EQ(w[0], 0x1234);
    EXPECT_EQ(w[1], 7);
    CloseLink(h);
}

TEST(ModbusTcp, ReplyChecksAndExceptionTexts) {
    struct Case {
        Bytes pdu;
        const char* text;
        uint8_t unit = 0;   // nonzero: reply from another unit
        bool file = false;  // a file record read of one register instead
    } cases[] = {
        {{0x83, 2}, "ILLEGAL DATA ADDRESS"},
        {{0x83, 13}, "Modbus error reply 13"},
        {{0x83}, "Modbus error reply 0"},  // the function alone marks an exception
        {{4, 2, 0, 1}, "Reply opcode doesn't match query"},
        {{3, 4, 0, 1, 0, 2}, "Reply length 4 doesn't match query 1"},
        {{3, 2, 0, 1}, "Reply drop doesn't match query", 5},
        {{3, 2, 0}, "Reply length 2 doesn't match query 1"},  // data cut short
        {{20, 5, 3, 6, 0, 1}, "Reply length 5 doesn't match query 1", 0, true},
        {{20, 4, 3, 6, 0}, "Reply length 4 doesn't match query 1", 0, true},  // cut short
        {{20, 4, 2, 6, 0, 1}, "Read reply was wrong size (b)", 0, true},
        {{20, 4, 3, 5, 0, 1}, "Read reply had wrong reference type", 0, true},
    };
    size_t next = 0;
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        for (Bytes req; !(req = p.ReadRequest(s)).empty(); ++next) {
            Bytes r = MbapReply(req, cases[next].pdu);
            if (cases[next].unit) r[6] = cases[next].unit;
            ScriptedPeer::Send(s, r);
        }
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 50);
    for (const Case& c : cases) {
        uint16_t w[1];
        EXPECT_EQ(c.file ? Read6X(h, 3, 0, 1, w) : Read4X(h, 1, 1, w), 0);
        EXPECT_STREQ(LinkErrorText(h), c.text);
    }
    CloseLink(h);
}

// Coil and input replies fill the words of their bits and no more; the half word past the last
// data byte reads as zero.
TEST(ModbusTcp, BitReadsFillOnlyTheirWords) {
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        for (Bytes req; !(req = p.ReadRequest(s)).empty();)
            ScriptedPeer::Send(s, MbapReply(req, {req[7], 3, 0xA1, 0xB2, 0xC3}));
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 50);
    for (bool inputs : {false, true}) {
        uint16_t w[24];
        std::fill(std::begin(w), std::end(w), 0x5A5A);
        EXPECT_EQ(inputs ? Read1X(h, 1, 24, w) : Read0X(h, 1, 24, w), 1) << LinkErrorText(h);
        EXPECT_EQ(w[0], 0xA1B2);
        EXPECT_EQ(w[1], 0xC300);
        EXPECT_EQ(w[2], 0x5A5A) << (inputs ? "inputs" : "coils");
    }
    CloseLink(h);
}

TEST(ModbusTcp, StaleRepliesAreSkippedAndSplitFramesAssembled) {
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        Bytes req = p.ReadRequest(s);
        ScriptedPeer::Send(s, MbapReply(req, {3, 2, 0, 1}, -1));  // late reply to an old read
        Bytes good = MbapReply(req, {3, 2, 0xBE, 0xEF});
        // The 11-byte frame is cut inside the 7-byte header and again after the function code, as
        // 3, 5 and 3 bytes, so neither header nor data comes in one piece with its start.
        ScriptedPeer::Send(s, Bytes(good.begin(), good.begin() + 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ScriptedPeer::Send(s, Bytes(good.begin() + 3, good.begin() + 8));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ScriptedPeer::Send(s, Bytes(good.begin() + 8, good.end()));
        // A write takes only the reply with its own id: a newer one is passed over too.
        req = p.ReadRequest(s);
        ScriptedPeer::Send(s, MbapReply(req, {6, 0, 0, 0, 5}, 3));
        ScriptedPeer::Send(s, MbapReply(req, {6, 0, 0, 0, 5}));
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 100);
    uint16_t w[1] = {};
    EXPECT_EQ(Read4X(h, 1, 1, w), 1) << LinkErrorText(h);
    EXPECT_EQ(w[0], 0xBEEF);
    uint16_t v[1] = {5};
    EXPECT_EQ(Write4X(h, 1, 1, v), 1) << LinkErrorText(h);
    CloseLink(h);
}

TEST(ModbusTcp, OversizedFrameFailsAndTheNextRequestWorks) {
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        Bytes req = p.ReadRequest(s);
        Bytes huge = MbapReply(req, {3, 2, 0, 1});
        huge[4] = 0x01;  // announces 256 + 5 bytes after the header
        ScriptedPeer::Send(s, huge);
        // The second read has to come over the same connection: a new one would start the script
        // again and get the oversized frame once more.
        req = p.ReadRequest(s);
        ScriptedPeer::Send(s, MbapReply(req, {3, 2, 0, 42}));
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 100);
    uint16_t w[1] = {};
    EXPECT_EQ(Read4X(h, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "Recv Reply message too large");
    EXPECT_EQ(Read4X(h, 1, 1, w), 1) << LinkErrorText(h);
    EXPECT_EQ(w[0], 42);
    CloseLink(h);
}

TEST(ModbusTcp, SilentPeerTimesOutWithinTheReplyTimeout) {
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) { p.Keep(s); });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    // At this setting the wait must last at least 180 ms, so the argument is not in milliseconds.
    SetReplyTimeout(h, 20);
    uint16_t w[1];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read4X(h, 1, 1, w), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_STREQ(LinkErrorText(h), "Reply timeout");
    EXPECT_GE(ms, 180);  // the timeout is honoured, not cut short
    CloseLink(h);
}

TEST(ModbusTcp, ResetPeerGivesCircuitResetAndTheNextRequestReconnects) {
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int index) {
        // index counts the connections. The first is reset after its request; the one opened by
        // the next read gets the answer 77.
        if (index == 0) {
            p.ReadRequest(s);
            ScriptedPeer::Reset(s);
            return;
        }
        Bytes req = p.ReadRequest(s);
        ScriptedPeer::Send(s, MbapReply(req, {3, 2, 0, 77}));
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 100);
    uint16_t w[1] = {};
    // The read that meets the reset fails and is not repeated behind the caller's back; the handle
    // stays usable and the next read opens the new connection.
    EXPECT_EQ(Read4X(h, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "Recv Circuit reset by peer");
    EXPECT_EQ(Read4X(h, 1, 1, w), 1) << LinkErrorText(h);
    EXPECT_EQ(w[0], 77);
    CloseLink(h);
}

TEST(ModbusTcp, DottedNumbersKeepTheirLowEightBits) {
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) { p.Keep(s); });
    LinkHandle* h = OpenModbusTCP("127.0.0.257", peer.port(), 1);  // 257 is 1: loopback
    ASSERT_NE(h, nullptr);
    CloseLink(h);
    EXPECT_EQ(OpenModbusTCP("no-such-host.invalid", peer.port(), 1), nullptr);
    EXPECT_EQ(OpenModbusTCP("127.0.0.1", 1, 1), nullptr);  // refused
}

TEST(ModbusRtuOverTcp, FramesAndChecks) {
    Bytes seen;
    int step = 0;
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        // step picks the reply to each request in turn, matching the order of the five calls
        // below.
        for (Bytes req; !(req = p.ReadRequest(s)).empty(); ++step) {
            seen = req;
            Bytes r;
            switch (step) {
                case 0:
                    r = WithCrc({17, 3, 4, 0, 1, 0, 2});
                    break;
                case 1:
                    r = WithCrc({17, 3, 4, 0, 1, 0, 2});
                    // Changed after the CRC was added: the frame keeps its shape and length, and
                    // just the checksum is wrong.
                    r[3] ^= 1;
                    break;
                case 2:
                    // With its CRC an exception is 5 bytes, where the full answer has 9, so the
                    // reader must tell its end from the function code.
                    r = WithCrc({17, 0x83, 2});
                    break;
                case 3:
                    // The byte count is wrong for two registers as well, yet the expected text
                    // names the drop: that check comes first.
                    r = WithCrc({18, 3, 2, 0, 1});
                    break;
                default:
                    r = WithCrc({17, 6, 0, 0, 0, 9});
                    break;
            }
            // The reply arrives in two pieces: the reader must find its end by itself.
            ScriptedPeer::Send(s, Bytes(r.begin(), r.begin() + 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            ScriptedPeer::Send(s, Bytes(r.begin() + 2, r.end()));
        }
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusRTUTCP("127.0.0.1", peer.port(), 17);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 100);
    uint16_t w[2] = {};
    EXPECT_EQ(Read4X(h, 1, 2, w), 1) << LinkErrorText(h);
    // Register 1 goes out as address 0, count 2, then the CRC with its low byte first. Checked
    // before the next read overwrites seen.
    EXPECT_EQ(seen, (Bytes{0x11, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC6, 0x9B}));
    EXPECT_EQ(w[1], 2);
    EXPECT_EQ(Read4X(h, 1, 2, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "Reply CRC error");
    EXPECT_EQ(Read4X(h, 1, 2, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "ILLEGAL DATA ADDRESS");
    EXPECT_EQ(Read4X(h, 1, 2, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "Reply drop doesn't match query");
    uint16_t v[1] = {9};
    EXPECT_EQ(Write4X(h, 1, 1, v), 1) << LinkErrorText(h);
    CloseLink(h);
}

// A write is confirmed only by a reply with the request's own transaction id, protocol id 0,
// its full length and the echo of what was sent; anything else fails, nothing reports success.
TEST(ModbusTcp, WritesNeedTheExactReplyAndEcho) {
    // The writes go to register 100, address 99, with the value 5, or count 1 for function 16.
    // Each reply departs from the exact one in some respect.
    struct Case {
        const char* what;
        bool multi;                                // function 16 instead of 6
        std::function<Bytes(const Bytes&)> reply;  // from the request frame
    } cases[] = {
        {"newer id", false,
         [](const Bytes& r) {
             return MbapReply(r, {6, 0, 99, 0, 5}, 1);
         }},
        {"much newer id", false,
         [](const Bytes& r) {
             return MbapReply(r, {6, 0, 99, 0, 5}, 100);
         }},
        {"protocol id", false,
         [](const Bytes& r) {
             Bytes b = MbapReply(r, {6, 0, 99, 0, 5});
             b[3] = 1;
             return b;
         }},
        {"MBAP length 3", false,
         [](const Bytes& r) {
             // Two pdu bytes plus the unit make 3; a whole reply to a write has 6.
             return MbapReply(r, {6, 0});
         }},
        {"one-byte reply", true, [](const Bytes& r) { return MbapReply(r, {16}); }},
        {"other address", false,
         [](const Bytes& r) {
             return MbapReply(r, {6, 0, 98, 0, 5});
         }},
        {"other value", false,
         [](const Bytes& r) {
             return MbapReply(r, {6, 0, 99, 0, 6});
         }},
        {"other count", true,
         [](const Bytes& r) {
             return MbapReply(r, {16, 0, 99, 0, 2});
         }},
        {"MBAP length 0", false, [](const Bytes& r) { return Bytes{r[0], r[1], 0, 0, 0, 0}; }},
    };
    size_t next = 0;
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        for (Bytes req; !(req = p.ReadRequest(s)).empty(); ++next)
            if (next < std::size(cases)) ScriptedPeer::Send(s, cases[next].reply(req));
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    // Kept short, as a reply with another id is passed over and the write then waits out the
    // timeout.
    SetReplyTimeout(h, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t v[1] = {5};
        EXPECT_EQ(c.multi ? Write4XMulti(h, 100, 1, v) : Write4X(h, 100, 1, v), 0);
    }
    CloseLink(h);
}

// Over TCP too a write that no request can carry is refused unsent, and the longest that can
// is sent whole: function 21's request length and function 16's byte count in their byte.
TEST(ModbusTcp, WritesOfTheMostRegistersARequestCarriesAndNoMore) {
    std::vector<Bytes> seen;
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        for (Bytes req; !(req = p.ReadRequest(s)).empty();) {
            seen.push_back(req);
            Bytes echo(req.begin() + 7, req.end());
            if (echo[0] == 16) echo.resize(5);  // function, address and count
            ScriptedPeer::Send(s, MbapReply(req, echo));
        }
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    std::vector<uint16_t> v(128, 0x0102);
    EXPECT_EQ(Write6X(h, 1, 0, 128, v.data()), 0);
    EXPECT_STREQ(LinkErrorText(h), "Illegal write count");
    EXPECT_EQ(Write6X(h, 1, 0, 123, v.data()), 0);
    EXPECT_EQ(Write3X(h, 1, 123, v.data()), 0);
    EXPECT_EQ(Write4XMulti(h, 1, 124, v.data()), 0);
    EXPECT_NE(Write6X(h, 1, 0, 122, v.data()), 0) << LinkErrorText(h);
    EXPECT_NE(Write4XMulti(h, 1, 123, v.data()), 0) << LinkErrorText(h);
    CloseLink(h);
    ASSERT_EQ(seen.size(), 2u) << "a refused write reached the wire";
    EXPECT_EQ(seen[0].size(), 7u + 9 + 2 * 122);
    EXPECT_EQ(seen[0][7 + 1], 2 * 122 + 7);
    EXPECT_EQ(seen[1].size(), 7u + 6 + 2 * 123);
    EXPECT_EQ(seen[1][7 + 5], 2 * 123);
}

TEST(ModbusRtuOverTcp, WriteEchoMustMatch) {
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        for (Bytes req; !(req = p.ReadRequest(s)).empty();) {
            // The CRC is taken off, the value changed from 7 to 6 and a fresh CRC added, so the
            // frame passes the CRC check and fails on the echo alone.
            Bytes echo(req.begin(), req.end() - 2);
            echo[5] ^= 1;  // another value
            ScriptedPeer::Send(s, WithCrc(echo));
        }
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusRTUTCP("127.0.0.1", peer.port(), 17);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 20);
    uint16_t v[1] = {7};
    EXPECT_EQ(Write4X(h, 1, 1, v), 0);
    EXPECT_STREQ(LinkErrorText(h), "Reply doesn't echo the query");
    CloseLink(h);
}

// A reply of known length that arrives in pieces with pauses between them is waited for.
TEST(ModbusRtuOverTcp, ReplyInPiecesWithPausesIsAssembled) {
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        for (Bytes req; !(req = p.ReadRequest(s)).empty();) {
            Bytes r = req[1] == 3 ? WithCrc({17, 3, 4, 0, 1, 0, 2})
                                  : Bytes(req.begin(), req.end());  // a write's echo
            // Four bytes reach past the byte count of a read reply, which makes the length known:
            // 3 + 4 data + 2 CRC is 9. A write's echo has a fixed 8. The 30 ms of silence must
            // therefore not be taken for the end of the frame.
            ScriptedPeer::Send(s, Bytes(r.begin(), r.begin() + 4));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ScriptedPeer::Send(s, Bytes(r.begin() + 4, r.end()));
        }
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusRTUTCP("127.0.0.1", peer.port(), 17);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 100);
    uint16_t w[2] = {};
    EXPECT_EQ(Read4X(h, 1, 2, w), 1) << LinkErrorText(h);
    EXPECT_EQ(w[1], 2);
    uint16_t v[1] = {7};
    EXPECT_EQ(Write4X(h, 1, 1, v), 1) << LinkErrorText(h);
    CloseLink(h);
}

// The reply timeout counts from the send: replies with other ids arriving all the time, or the
// right reply trickling in, do not stretch it; the idle callback's abort ends the wait at once.
TEST(ModbusTcp, TheReplyDeadlineHoldsWhateverArrives) {
    // Set by the peer's script and read by the test, hence atomic.
    std::atomic<bool> flooding{true};
    ScriptedPeer flood([&](ScriptedPeer& p, platform::Socket s, int) {
        Bytes req = p.ReadRequest(s);
        // Other ids every 20 ms for far longer than the timeout.
        for (int i = 0; i < 250 && !p.stopping(); ++i) {
            ScriptedPeer::Send(s, MbapReply(req, {3, 2, 0, 1}, i % 2 ? 1 : -1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        flooding = false;
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", flood.port(), 1);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 20);
    uint16_t w[60] = {};
    EXPECT_EQ(Read4X(h, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "Reply timeout");
    // Still true means the read returned while replies were coming in; no clock is needed to show
    // it.
    EXPECT_TRUE(flooding.load()) << "the read waited until the other replies stopped";
    CloseLink(h);

    ScriptedPeer trickle([&](ScriptedPeer& p, platform::Socket s, int) {
        Bytes req = p.ReadRequest(s);
        Bytes pdu = {3, 120};
        // Sixty registers make 120 data bytes, 122 with function and count, 129 with the header;
        // at 8 ms each that is just over a second.
        pdu.resize(122, 0x11);
        for (uint8_t b : MbapReply(req, pdu)) {
            if (p.stopping()) break;
            ScriptedPeer::Send(s, {b});
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
        p.Keep(s);
    });
    h = OpenModbusTCP("127.0.0.1", trickle.port(), 1);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 20);  // the whole reply takes about a second to arrive
    EXPECT_EQ(Read4X(h, 1, 60, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "Reply timeout");
    CloseLink(h);

    ScriptedPeer silent([&](ScriptedPeer& p, platform::Socket s, int) { p.Keep(s); });
    h = OpenModbusTCP("127.0.0.1", silent.port(), 1);
    ASSERT_NE(h, nullptr);
    // Long enough for the callback to run three times and end the wait before the timeout could.
    SetReplyTimeout(h, 500);
    // Static so that the lambda can count without a capture; set to 0 separately so that a
    // repeated run starts afresh. The callback returns 1 twice to go on and 0 the third time to
    // abort.
    static int calls;
    calls = 0;
    SetIdleCallback(
        h, [](uintptr_t) { return ++calls < 3 ? 1 : 0; }, 0);
    EXPECT_EQ(Read4X(h, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "Application idle abort");
    EXPECT_EQ(calls, 3);  // no further wait after the abort
    CloseLink(h);
}

// A listener that never accepts and whose backlog is full lets a connect neither finish nor
// fail: the open gives up within its bound instead of the system's minutes.
TEST(ModbusTcp, ConnectToAFullBacklogGivesUp) {
    testsupport::FullBacklogListener listener;
    ASSERT_TRUE(listener.ok());
    std::atomic<bool> done{false};
    LinkHandle* h = nullptr;
    // Opened on its own thread, so the test can watch from outside and report a connect that is
    // still waiting after 300 x 50 ms.
    std::thread opener([&] {
        h = OpenModbusTCP("127.0.0.1", listener.port(), 1);
        done = true;
    });
    // Bounded wait: a connect without a limit would still be running long after this.
    for (int i = 0; i < 300 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(done.load()) << "the connect was still waiting after 15 s";
    listener.Close();
    // h is written by the thread, so it may be read only after the join.
    opener.join();
    EXPECT_EQ(h, nullptr);
    if (h) CloseLink(h);
}

}  // namespace
