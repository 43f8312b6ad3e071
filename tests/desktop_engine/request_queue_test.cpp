/*
 * Drives the request queue of a FakeLink by hand, with no real device behind it. A test queues
 * requests through the link's read and write calls, looks up what went out and under which key in
 * sent(), then finishes a request by feeding back a reply, a failure or an expiry under that key.
 * The outcome is read with collect(), which also frees the request's record. One request is in
 * flight by default, so tests that need several sent at once raise the limit with
 * setMaxAsyncReads() first. The two tests at the end leave the link out and put bare ModbusRequest
 * records through the reply rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "desktop/engine/internal/reply_rules.h"
#include "desktop/engine/status_codes.h"
#include "fake_link.h"

using namespace engine;
using enginetest::FakeLink;
using enginetest::kRoute1;

namespace {

// In milliseconds, long enough that a request given this timeout does not expire while a test
// runs, even when expireRequests() is called.
constexpr int32_t kLongTimeout = 60000;

// Reply PDU for a request: address byte 1, then the given bytes.
std::vector<uint8_t> reply(std::initializer_list<uint8_t> bytes) {
    // The address byte shifts the rest by one: reply({3, 2, 0, 42}) becomes 01 03 02 00 2A, with
    // the function at index 1 and the data from index 3.
    std::vector<uint8_t> r(bytes.size() + 1);
    r[0] = 1;
    std::copy(bytes.begin(), bytes.end(), r.begin() + 1);
    return r;
}

// Completion happens inside this call: when it returns, a matched request has its event set and
// its buffer filled, and the next queued request has been sent. That is why the tests check
// without waiting.
void answer(FakeLink& link, int32_t key, const std::vector<uint8_t>& r) {
    link.completeReply(key, static_cast<int32_t>(r.size()), r.data());
}

// What one collect() call gave: its return value and the status it wrote. A count of -1 means that
// nothing was handed back, while a request that finished badly has count 0.
struct Collected {
    int32_t count;
    int32_t status;
};

// Use this on a finished request, and once per handle: collecting returns the record to the pool,
// and a second collect of the same handle gives -1.
Collected take(FakeLink& link, RequestHandle h) {
    Collected c{};
    c.count = link.collect(h, &c.status, nullptr);
    return c;
}

}  // namespace

TEST(RequestQueue, SeventeenthRequestIsRefusedAndTheOthersComplete) {
    FakeLink link;
    // The pool holds sixteen requests. Letting all of them be in flight makes each go out at once,
    // so that every one has a key to be answered by.
    link.setMaxAsyncReads(16);
    // A request keeps the address of its event until it finishes. Holding the events by pointer
    // keeps those addresses fixed while the vector grows.
    std::vector<std::unique_ptr<platform::Event>> events;
    for (int i = 0; i < 16; ++i)
        events.push_back(std::make_unique<platform::Event>(platform::Event::kManual));
    std::array<std::array<uint16_t, 1>, 16> values{};
    std::vector<RequestHandle> handles;
    for (int i = 0; i < 16; ++i) {
        // The first address differs for each request and travels in its PDU, so the answering loop
        // can tell which request it is looking at.
        handles.push_back(link.readHoldingRegisters(kLongTimeout, kRoute1, 1, i, values[i].data(),
                                                    events[i].get()));
        ASSERT_GE(handles.back(), kFirstRequestHandle);
    }
    platform::Event extra(platform::Event::kManual);
    uint16_t spare = 0;
    // The call returns the status itself in place of a handle. Callers tell the two apart by
    // comparing with kFirstRequestHandle.
    EXPECT_EQ(link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &spare, &extra),
              kStatusQueueFull);
    ASSERT_EQ(link.sentCount(), 16u);  // the refused one was never sent

    // Answer in reverse order; each request gets its own value.
    auto sent = link.sent();
    // Reverse order shows that replies are matched by key and not by age. Request 5 has first
    // address 0x0005 in PDU bytes 2 and 3, is answered with data 12 05, and must end up with
    // 0x1205 in values[5].
    for (int i = 15; i >= 0; --i) {
        uint16_t first = static_cast<uint16_t>((sent[i].pdu[2] << 8) | sent[i].pdu[3]);
        answer(link, sent[i].key, reply({3, 2, 0x12, static_cast<uint8_t>(first)}));
    }
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(events[i]->IsSet());
        Collected c = take(link, handles[i]);
        EXPECT_EQ(c.status, kStatusOk);
        EXPECT_EQ(c.count, 1);
        EXPECT_EQ(values[i][0], 0x1200 + i);
    }
    // A refused request does not signal its event, so the return value is the one notice the
    // caller gets.
    EXPECT_FALSE(extra.IsSet());
}

TEST(RequestQueue, RangeAndSizeRefusalsQueueNothing) {
    FakeLink link;
    platform::Event ev(platform::Event::kManual);
    // These buffers cover the largest counts passed below, one past the limit for coil and
    // register reads, so a write call that failed to refuse would still read within them.
    std::vector<uint8_t> bits(2001);
    std::vector<uint16_t> words(126);
    uint8_t pduData[256] = {};
    struct Case {
        const char* what;
        RequestHandle result;
        RequestHandle expected;
    };
    // The calls run while this table is being filled, so all of them have been made before the
    // loop starts. A file write takes 10 bytes plus 2 per register: 124 registers make 258 bytes,
    // two over the limit of 256. sendPdu puts address and function before its data, so 255 bytes
    // become 257. A synchronous call returns the refusal negated, because its positive results are
    // counts.
    const Case cases[] = {
        {"readCoils 0", link.readCoils(10, kRoute1, 0, 0, bits.data(), &ev), kStatusOverRange},
        {"readCoils 2001", link.readCoils(10, kRoute1, 2001, 0, bits.data(), &ev),
         kStatusOverRange},
        {"readInputs 2001", link.readInputs(10, kRoute1, 2001, 0, bits.data(), &ev),
         kStatusOverRange},
        {"readHolding 126", link.readHoldingRegisters(10, kRoute1, 126, 0, words.data(), &ev),
         kStatusOverRange},
        {"readInputRegs 0", link.readInputRegisters(10, kRoute1, 0, 0, words.data(), &ev),
         kStatusOverRange},
        {"readFile first 10000", link.readFileRecords(10, kRoute1, 1, 1, 10000, words.data(), &ev),
         kStatusOverRange},
        {"readFile 126", link.readFileRecords(10, kRoute1, 1, 126, 0, words.data(), &ev),
         kStatusOverRange},
        {"writeCoils 1969", link.writeCoils(10, kRoute1, 1969, 0, bits.data(), &ev),
         kStatusOverRange},
        {"writeRegisters 121", link.writeRegisters(10, kRoute1, 121, 0, words.data(), &ev),
         kStatusOverRange},
        {"writeFile first -1", link.writeFileRecords(10, kRoute1, 1, 1, -1, words.data(), &ev, 6),
         kStatusOverRange},
        {"writeFile 124 (258 bytes)",
         link.writeFileRecords(10, kRoute1, 1, 124, 0, words.data(), &ev, 6), kStatusOverSize},
        {"sendPdu 255", link.sendPdu(10, kRoute1, 3, 255, pduData, &ev), kStatusOverSize},
        {"sync readCoils 0", link.readCoils(10, kRoute1, 0, 0, bits.data(), kSynchronous),
         -kStatusOverRange},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(link.sentCount(), 0u);
    EXPECT_FALSE(ev.IsSet());

    // The largest accepted sizes go out whole.
    link.setMaxAsyncReads(16);
    EXPECT_GE(link.readCoils(10, kRoute1, 2000, 0, bits.data(), &ev), kFirstRequestHandle);
    EXPECT_GE(link.writeFileRecords(10, kRoute1, 1, 123, 9999, words.data(), &ev, 6),
              kFirstRequestHandle);
    EXPECT_GE(link.writeCoils(10, kRoute1, 1968, 0, bits.data(), &ev), kFirstRequestHandle);
    auto sent = link.sent();
    ASSERT_EQ(sent.size(), 3u);
    // Address, function and byte count make 3 bytes, the record header 7 and the data 2 * 123 =
    // 246, which is exactly 256.
    EXPECT_EQ(sent[1].pdu.size(), 256u);
    EXPECT_EQ(sent[1].pdu[2], 2 * 123 + 7);
    // The header is 7 bytes: address, function, first coil (2), quantity (2) and byte count. 1968
    // coils pack into 1968 / 8 = 246 bytes.
    EXPECT_EQ(sent[2].pdu.size(), 7u + 246u);
}

TEST(RequestQueue, OperationsBuildModbusPdus) {
    FakeLink link;
    // All thirteen requests must be in flight together, since sent() lists what was transmitted
    // and not what is waiting.
    link.setMaxAsyncReads(16);
    platform::Event ev(platform::Event::kManual);
    RouteEntry route[kRouteEntries] = {0x1F7, 4, -1};  // the address is the low byte: 0xF7
    // bits and words are far smaller than some of the reads below ask for. That works because
    // nothing here is answered; a reply added to this test would need larger buffers.
    uint8_t bits[9];
    uint16_t words[3];
    // Coils are packed lowest bit first. Entries 0 and 2 are 1 and give 0b00000101, the 2 at entry
    // 1 counts as off, and entry 8 starts the second byte as 0b00000001.
    const uint8_t coilValues[9] = {1, 2, 1, 0, 0, 0, 0, 0, 1};  // only 1 sets a coil
    const uint16_t regValues[2] = {0x1234, 0xFFFE};
    uint8_t raw[3] = {0xAA, 0xBB, 0xCC};
    link.readCoils(9, route, 9, 0x1234, bits, &ev);
    link.readInputs(9, route, 2000, 0, bits, &ev);
    // 70000 - 65536 = 4464 = 0x1170, so the PDU carries 11 70 as its address.
    link.readHoldingRegisters(9, route, 125, 70000, words, &ev);  // address sent as 16 bits
    link.readInputRegisters(9, route, 3, 1, words, &ev);
    link.readFileRecords(9, route, 0x0102, 3, 9999, words, &ev);
    link.readExceptionStatus(9, route, bits, &ev);
    // On a little-endian host 0x0100 lies in memory as 00 01 and 0x3412 as 12 34, and those bytes
    // are sent unswapped. Register values, by contrast, go out high byte first.
    link.diagnose(9, route, 0x0100, 0x3412, words, &ev);
    link.writeCoil(9, route, 17, 1, &ev);
    link.writeRegister(9, route, 18, 0xBEEF, &ev);
    link.writeCoils(9, route, 9, 20, coilValues, &ev);
    link.writeRegisters(9, route, 2, 30, regValues, &ev);
    // The byte count in the PDU is 11: 7 for the record header and 4 for two registers.
    link.writeFileRecords(9, route, 5, 2, 7, regValues, &ev, 6);
    link.sendPdu(9, route, 0x41, 3, raw, &ev);
    using B = std::vector<uint8_t>;
    // Listed in the order of the calls above, because the two are compared by index. A new call
    // needs its row at the same place.
    const B expected[] = {
        {0xF7, 1, 0x12, 0x34, 0, 9},
        {0xF7, 2, 0, 0, 0x07, 0xD0},
        {0xF7, 3, 0x11, 0x70, 0, 125},
        {0xF7, 4, 0, 1, 0, 3},
        {0xF7, 20, 7, 6, 1, 2, 0x27, 0x0F, 0, 3},
        {0xF7, 7},
        {0xF7, 8, 0, 1, 0x12, 0x34},  // words as given, in the host's byte order
        {0xF7, 5, 0, 17, 0xFF, 0},
        {0xF7, 6, 0, 18, 0xBE, 0xEF},
        {0xF7, 15, 0, 20, 0, 9, 2, 0b00000101, 0b00000001},
        {0xF7, 16, 0, 30, 0, 2, 4, 0x12, 0x34, 0xFF, 0xFE},
        {0xF7, 21, 11, 6, 0, 5, 0, 7, 0, 2, 0x12, 0x34, 0xFF, 0xFE},
        {0xF7, 0x41, 0xAA, 0xBB, 0xCC},
    };
    auto sent = link.sent();
    ASSERT_EQ(sent.size(), std::size(expected));
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].pdu, expected[i]) << i;
}

TEST(RequestQueue, RepliesDecideTheStatus) {
    // The status of an exception reply is its code, unchanged, provided the function is the
    // request's own with 0x80 added and the code is present and not 0. A normal reply must carry
    // the request's function and exactly the data asked for: two registers are 4 bytes, so a byte
    // count of 6 is refused even when all six bytes are there.
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        int32_t status;
    };
    // All against a read of 2 holding registers from address 5.
    const Case cases[] = {
        {"exception 2", reply({0x83, 2}), 2},
        {"exception for another function", reply({0x84, 2}), kStatusInvalidReply},
        {"exception code 0 is no success", reply({0x83, 0}), kStatusInvalidReply},
        {"exception code 35 is kept, and collected", reply({0x83, 35}), 35},
        {"exception code 37 is kept", reply({0x83, 37}), kStatusGeneralFault},
        {"exception code 200 is kept", reply({0x83, 200}), 200},
        {"exception without code", reply({0x83}), kStatusInvalidReply},
        {"function 4 for a function 3 request", reply({4, 4, 0, 1, 0, 2}), kStatusInvalidReply},
        {"function 0x80 is an ordinary code", reply({0x80, 2}), kStatusInvalidReply},
        {"byte count beyond the frame", reply({3, 4, 0, 1}), kStatusInvalidReply},
        {"byte count one past the data", reply({3, 4, 0, 1, 0x80}), kStatusInvalidReply},
        {"one register more than asked", reply({3, 6, 0, 1, 0x80, 2, 0, 3}), kStatusInvalidReply},
        {"good", reply({3, 4, 0, 1, 0x80, 2}), kStatusOk},
    };
    for (const Case& c : cases) {
        // A new link for each case means that sent()[0] is this case's request and that no earlier
        // status carries over.
        FakeLink link;
        platform::Event ev(platform::Event::kManual);
        // A marker that none of the replies contains, so any write by a rejected reply shows up.
        uint16_t regs[2] = {0xAAAA, 0xAAAA};
        RequestHandle h = link.readHoldingRegisters(kLongTimeout, kRoute1, 2, 5, regs, &ev);
        answer(link, link.sent()[0].key, c.reply);
        ASSERT_TRUE(ev.IsSet()) << c.what;
        Collected got = take(link, h);
        EXPECT_EQ(got.status, c.status) << c.what;
        // An exception code can have the same number as one of the engine's own statuses, as 37
        // has with kStatusGeneralFault. Whether a request is finished must therefore not be judged
        // by its status, or such a request could never be collected and its record would be lost.
        EXPECT_NE(got.count, -1) << c.what << ": a finished request must be handed back";
        if (c.status == kStatusOk) {
            EXPECT_EQ(got.count, 2);
            EXPECT_EQ(regs[0], 1);
            // The data 80 02 has its top bit set, so a conversion that sign-extended a byte would
            // give a different value.
            EXPECT_EQ(regs[1], 0x8002);
        } else {
            EXPECT_EQ(regs[0], 0xAAAA) << c.what;
        }
    }
}

TEST(RequestQueue, WriteEchoesAreCompared) {
    FakeLink link;
    link.setMaxAsyncReads(8);
    platform::Event ev(platform::Event::kManual);
    // 0x8081 and 0xFFFE put bytes of 0x80 and above into the file write, whose echo is compared
    // byte by byte.
    uint16_t values[3] = {0x8081, 0xFFFE, 7};
    // All six requests share one event, which says nothing about which of them is done. The
    // results are told apart by handle.
    RequestHandle single = link.writeRegister(kLongTimeout, kRoute1, 9, 0x1234, &ev);
    RequestHandle bad = link.writeRegister(kLongTimeout, kRoute1, 9, 0x1234, &ev);
    RequestHandle many = link.writeRegisters(kLongTimeout, kRoute1, 3, 40, values, &ev);
    RequestHandle coil = link.writeCoil(kLongTimeout, kRoute1, 3, 0x100, &ev);  // low byte 0
    RequestHandle file = link.writeFileRecords(kLongTimeout, kRoute1, 4, 3, 2, values, &ev, 6);
    RequestHandle shortEcho = link.writeFileRecords(kLongTimeout, kRoute1, 4, 3, 2, values, &ev, 6);
    auto sent = link.sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[3].pdu[4], 0x00);  // coil off: only the low byte of "on" counts
    answer(link, sent[0].key, reply({6, 0, 9, 0x12, 0x34}));
    answer(link, sent[1].key, reply({6, 0, 9, 0x12, 0x35}));
    // The echo of a multiple write holds the first address and the quantity but no values.
    // Quantity 3 is also the count that collect() reports.
    answer(link, sent[2].key, reply({16, 0, 40, 0, 3}));
    answer(link, sent[3].key, reply({5, 0, 3, 0, 0}));
    // Function 21 echoes the whole request, bytes of 0x80 and above included.
    answer(link, sent[4].key, sent[4].pdu);
    // The file write is 3 + 7 + 6 = 16 bytes long. The echo loses the last register and arrives
    // with 14, so it no longer matches.
    std::vector<uint8_t> cut(sent[5].pdu.begin(), sent[5].pdu.end() - 2);
    answer(link, sent[5].key, cut);

    struct Expect {
        RequestHandle h;
        int32_t status;
        int32_t count;
    };
    for (Expect e :
         {Expect{single, 0, 1}, Expect{bad, kStatusInvalidReply, 0}, Expect{many, 0, 3},
          Expect{coil, 0, 1}, Expect{file, 0, 3}, Expect{shortEcho, kStatusInvalidReply, 0}}) {
        Collected c = take(link, e.h);
        EXPECT_EQ(c.status, e.status);
        EXPECT_EQ(c.count, e.count);
    }
}

TEST(RequestQueue, ReadRepliesFillOnlyWhatWasAskedFor) {
    FakeLink link;
    link.setMaxAsyncReads(8);
    platform::Event ev(platform::Event::kManual);
    uint8_t coils[12];
    // Entries 10 and 11 lie past the ten coils asked for and must still hold 0xEE at the end.
    std::memset(coils, 0xEE, sizeof coils);
    uint16_t regs[4] = {0, 0, 0xBEEF, 0xBEEF};  // two asked for, two guards
    uint16_t file[4] = {0, 0, 0xBEEF, 0xBEEF};
    uint16_t fileFew[3] = {0, 0, 0};
    uint8_t status = 0;
    uint16_t diag = 0;
    RequestHandle hCoils = link.readCoils(kLongTimeout, kRoute1, 10, 0, coils, &ev);
    RequestHandle hRegs = link.readInputRegisters(kLongTimeout, kRoute1, 2, 0, regs, &ev);
    RequestHandle hFile = link.readFileRecords(kLongTimeout, kRoute1, 7, 2, 0, file, &ev);
    RequestHandle hFew = link.readFileRecords(kLongTimeout, kRoute1, 7, 3, 0, fileFew, &ev);
    RequestHandle hStatus = link.readExceptionStatus(kLongTimeout, kRoute1, &status, &ev);
    RequestHandle hDiag = link.diagnose(kLongTimeout, kRoute1, 0, 0x3412, &diag, &ev);
    auto sent = link.sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[5].pdu[4], 0x12);  // diagnostic words go out as given
    // 10 coils answered with 4 bytes: 10 values, not 32.
    answer(link, sent[0].key, reply({1, 4, 0b10100101, 0b11111110, 0xFF, 0xFF}));
    // 4 registers announced for 2 asked.
    answer(link, sent[1].key, reply({4, 8, 0, 1, 0, 2, 0, 3, 0, 4}));
    // The third byte, 9, covers the type byte and 8 data bytes, which makes four registers where
    // two were asked for.
    answer(link, sent[2].key, reply({20, 11, 9, 6, 0, 1, 0, 2, 0, 3, 0, 4}));
    // Here the record length 3 covers the type byte and 2 data bytes: one register, 0x8001, for a
    // request of three.
    answer(link, sent[3].key, reply({20, 5, 3, 6, 0x80, 0x01}));
    answer(link, sent[4].key, reply({7, 0x6D}));
    // The sub-function matches but the data word is not the one sent. That is still a good reply:
    // the received word is delivered to the caller, not compared with the request.
    answer(link, sent[5].key, reply({8, 0, 0, 0x56, 0x78}));

    Collected c = take(link, hCoils);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.count, 10);
    // Lowest bit first, 0b10100101 gives 1 0 1 0 0 1 0 1, and the two low bits of 0b11111110 give
    // 0 1. The remaining bits of the reply are ignored. Surplus coil bytes are tolerated here,
    // whereas surplus registers make the reply invalid.
    const uint8_t expected[12] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(coils, expected, sizeof coils), 0);

    c = take(link, hRegs);
    EXPECT_EQ(c.status, kStatusInvalidReply);
    EXPECT_EQ(regs[2], 0xBEEF);
    EXPECT_EQ(regs[3], 0xBEEF);
    c = take(link, hFile);
    EXPECT_EQ(c.status, kStatusInvalidReply);
    EXPECT_EQ(file[2], 0xBEEF);
    c = take(link, hFew);  // fewer records than asked: delivered and counted as they came
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(fileFew[0], 0x8001);

    c = take(link, hStatus);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(status, 0x6D);
    c = take(link, hDiag);
    EXPECT_EQ(c.status, 0);
    // Compared as bytes in memory because diagnostic words are not converted, so the numeric value
    // of diag depends on the host.
    const uint8_t wire[2] = {0x56, 0x78};
    EXPECT_EQ(std::memcmp(&diag, wire, 2), 0);  // as received
}

TEST(RequestQueue, CollectLeavesUnfinishedRequestsAndRejectsStaleHandles) {
    FakeLink link;
    platform::Event first(platform::Event::kManual), second(platform::Event::kManual);
    uint16_t a = 0, b = 0;
    RouteEntry route[kRouteEntries] = {7, 3, -1};
    RequestHandle h1 = link.readHoldingRegisters(kLongTimeout, route, 1, 0, &a, &first);
    link.setMaxAsyncReads(0);  // taken as 1
    RequestHandle h2 = link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &b, &second);
    ASSERT_EQ(link.sentCount(), 1u);  // one in flight; the second waits

    // -5 is a value collect() does not produce here, so the check below proves that the status was
    // written.
    int32_t status = -5;
    RouteEntry back[kRouteEntries] = {};
    // Asking about an unfinished request must not use up its handle: h2 is collected with success
    // further down, after its reply.
    EXPECT_EQ(link.collect(h2, &status, back), -1);
    EXPECT_EQ(status, kStatusQueued);
    EXPECT_EQ(link.collect(h1, &status, back), -1);  // in flight
    EXPECT_EQ(back[0], 7);
    EXPECT_EQ(back[1], 3);
    EXPECT_EQ(back[2], -1);
    // Both route and back hold 0 at this entry beforehand, so the -1 is not a copy of the caller's
    // array. The entries after the end mark are not the caller's own.
    EXPECT_EQ(back[32], -1);  // the route was copied up to its end only

    answer(link, link.sent()[0].key, reply({3, 2, 0, 42}));
    ASSERT_EQ(link.sentCount(), 2u);  // the reply let the queued one go
    EXPECT_EQ(link.collect(h1, &status, nullptr), 1);
    EXPECT_EQ(a, 42);
    // The handle went stale with the successful collect just before, although nothing has reused
    // the record yet.
    EXPECT_EQ(link.collect(h1, &status, nullptr), -1);  // already collected
    EXPECT_EQ(status, kStatusGeneralFault);
    EXPECT_EQ(link.collect(12345, &status, nullptr), -1);
    EXPECT_EQ(link.collect(3, &status, nullptr), -1);
    status = -5;
    EXPECT_EQ(link.collect(kFirstRequestHandle, &status, nullptr), -1);  // a free record's
    EXPECT_EQ(status, kStatusGeneralFault);

    answer(link, link.sent()[1].key, reply({3, 2, 0, 43}));
    EXPECT_EQ(link.collect(h2, &status, nullptr), 1);
    EXPECT_EQ(b, 43);

    // The next request reuses a collected record: the old handles must not reach its result.
    uint16_t c = 0;
    // The handle must identify the request and not just its record, otherwise h1 or h2 would now
    // name this one.
    RequestHandle h3 = link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &c, &first);
    ASSERT_EQ(link.sentCount(), 3u);
    answer(link, link.sent()[2].key, reply({3, 2, 0, 44}));
    // The stale handles are tried before h3 on purpose: if one were accepted, it would take the
    // result and free the record, and the collect of h3 would fail.
    EXPECT_EQ(link.collect(h1, &status, nullptr), -1);
    EXPECT_EQ(link.collect(h2, &status, nullptr), -1);
    EXPECT_EQ(link.collect(h3, &status, nullptr), 1);
    EXPECT_EQ(c, 44);
}

TEST(RequestQueue, TimeoutsRefusalsAndLateReplies) {
    FakeLink link;
    platform::Event ev1(platform::Event::kManual), ev2(platform::Event::kManual),
        ev3(platform::Event::kManual);
    uint16_t r1 = 0, r2 = 0;
    RequestHandle h1 = link.readHoldingRegisters(0, kRoute1, 1, 0, &r1, &ev1);
    // This one waits in the queue behind h1, as a single request may be in flight.
    RequestHandle h2 = link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &r2, &ev2);
    // The key is saved while h1 is in flight, to play a reply that arrives after the request was
    // given up.
    int32_t lateKey = link.sent()[0].key;
    link.expireRequests();  // deadline 0 ms after transmission: overdue
    ASSERT_TRUE(ev1.IsSet());
    EXPECT_FALSE(ev2.IsSet());
    ASSERT_EQ(link.sentCount(), 2u);              // the timeout let the waiting request go
    // h2 is in flight by now under a key of its own. Were the key of the expired request in use
    // again, this reply would finish h2 with the value 99.
    answer(link, lateKey, reply({3, 2, 0, 99}));  // the late reply matches nothing
    EXPECT_EQ(r1, 0);
    EXPECT_FALSE(ev2.IsSet());
    const uint8_t noise[] = {1, 3, 2, 0, 5};
    // The array holds a complete good reply but the length passed is 1, so reading beyond the
    // given length would wrongly finish h2.
    link.completeReply(link.sent()[1].key, 1, noise);  // no function code: not a reply
    EXPECT_FALSE(ev2.IsSet());
    Collected c = take(link, h1);
    EXPECT_EQ(c.status, kStatusTimedOut);

    // The refusal applies to transmissions from here on. h2 is already out, so its reply still
    // completes it normally.
    link.refuseWith(-kStatusNotOpen);
    answer(link, link.sent()[1].key, reply({3, 2, 0, 5}));
    EXPECT_EQ(take(link, h2).status, 0);
    // An asynchronous request whose transmission is refused still gets a handle. Its event is set
    // before the call returns, and the reason comes through collect() as a positive status. The
    // synchronous calls below have nothing to collect and return the same reason negated.
    RequestHandle h3 = link.writeRegister(kLongTimeout, kRoute1, 1, 1, &ev3);
    EXPECT_TRUE(ev3.IsSet());
    EXPECT_EQ(take(link, h3).status, kStatusNotOpen);
    EXPECT_EQ(link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &r1, kSynchronous),
              -kStatusNotOpen);
    link.refuseWith(-kStatusTransmitFull);
    EXPECT_EQ(link.writeRegister(kLongTimeout, kRoute1, 1, 1, kSynchronous), -kStatusTransmitFull);
}

TEST(RequestQueue, LinkLayerFailuresFinishInFlightRequests) {
    FakeLink link;
    platform::Event ev1(platform::Event::kManual), ev2(platform::Event::kManual);
    uint16_t v = 0;
    RequestHandle h1 = link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &v, &ev1);
    RequestHandle h2 = link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &v, &ev2);
    // The status passed in becomes the request's status unchanged. The literal 515 below also pins
    // kSyMaxStatusBase at 400.
    link.failInFlight(link.sent()[0].key, kSyMaxStatusBase + 115);
    ASSERT_TRUE(ev1.IsSet());
    EXPECT_EQ(take(link, h1).status, 515);
    ASSERT_EQ(link.sentCount(), 2u);  // the next one went out
    EXPECT_FALSE(ev2.IsSet());
    link.failInFlight(link.sent()[1].key, kStatusGeneralFault);
    Collected c = take(link, h2);
    EXPECT_EQ(c.status, kStatusGeneralFault);
    EXPECT_EQ(c.count, 0);

    // Two in flight: a failure for one key leaves the other waiting; a lost connection finishes
    // both. Either lets the next queued request go.
    link.setMaxAsyncReads(2);
    platform::Event ev[4] = {
        platform::Event(platform::Event::kManual), platform::Event(platform::Event::kManual),
        platform::Event(platform::Event::kManual), platform::Event(platform::Event::kManual)};
    RequestHandle h[4];
    // Two requests were sent earlier, so h[0] and h[1] go out as sent()[2] and sent()[3], while
    // h[2] and h[3] wait.
    for (int i = 0; i < 4; ++i)
        h[i] = link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &v, &ev[i]);
    ASSERT_EQ(link.sentCount(), 4u);
    // This finishes h[0] alone, and h[2] takes the free place as the fifth transmission.
    link.failInFlight(link.sent()[2].key, kStatusGeneralFault);
    EXPECT_FALSE(ev[1].IsSet());
    ASSERT_EQ(link.sentCount(), 5u);
    // h[1] and h[2] were in flight and finish. h[3] was still queued, so it is sent as the sixth
    // and must not be caught by the same failure.
    link.failAllInFlight(kStatusNotOpen);
    EXPECT_EQ(link.sentCount(), 6u);
    EXPECT_FALSE(ev[3].IsSet());
    EXPECT_EQ(take(link, h[0]).status, kStatusGeneralFault);
    EXPECT_EQ(take(link, h[1]).status, kStatusNotOpen);
    EXPECT_EQ(take(link, h[2]).status, kStatusNotOpen);
}

// Every finished request goes back to the pool when collected, whatever its status: refused
// transmissions and link failures many times over the sixteen records.
TEST(RequestQueue, RecordsOfFailedRequestsReturnToThePool) {
    FakeLink link;
    platform::Event ev(platform::Event::kManual);
    uint16_t v = 0;
    // With sixteen records, a path that kept its record would exhaust the pool well before round
    // 50, and the handle check would fail. The rounds rotate through two kinds of refused
    // transmission and one accepted request that then fails on the link.
    for (int i = 0; i < 50; ++i) {
        const int32_t refusal = i % 3 == 0   ? -kStatusNotOpen
                                : i % 3 == 1 ? -kStatusTransmitFull
                                             : 0;
        link.refuseWith(refusal);
        // The event is of the manual kind and stays set, so without the reset the check below
        // could pass on the previous round's signal.
        ev.Reset();
        RequestHandle h = link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &v, &ev);
        ASSERT_GE(h, kFirstRequestHandle) << "round " << i;
        if (refusal == 0) link.failInFlight(link.sent().back().key, kSyMaxStatusBase + 115);
        ASSERT_TRUE(ev.IsSet());
        Collected c = take(link, h);
        EXPECT_EQ(c.count, 0) << "round " << i;
        // Refusals are given to the link as negative numbers and appear in the collected status as
        // positive ones.
        EXPECT_EQ(c.status, refusal ? -refusal : kSyMaxStatusBase + 115);
    }
}

TEST(RequestQueue, SynchronousCallsWaitForTheirOwnReply) {
    FakeLink link;
    link.setMaxAsyncReads(4);
    // A responder plays the device: it answers every request with its first address.
    std::atomic<bool> stop{false};
    // Replies are completed on this thread while the callers block on theirs. Each pass works on
    // its own copy of the sent list, and the index carries over between passes, so a request is
    // answered once and later ones are picked up on the next round.
    std::thread device([&] {
        size_t answered = 0;
        while (!stop) {
            auto sent = link.sent();
            for (; answered < sent.size(); ++answered) {
                const auto& s = sent[answered];
                // The register value is the request's own first address, bytes 2 and 3 of its PDU,
                // which lets a caller check that the reply was meant for it.
                answer(link, s.key, reply({3, 2, s.pdu[2], s.pdu[3]}));
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> callers;
    std::atomic<int> good{0};
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                uint16_t v = 0;
                // The three threads use separate ranges, 0 to 49, 1000 to 1049 and 2000 to 2049,
                // so a reply delivered to the wrong caller shows up as a wrong value.
                int32_t first = t * 1000 + i;
                RequestHandle n =
                    link.readHoldingRegisters(kLongTimeout, kRoute1, 1, first, &v, kSynchronous);
                // A synchronous read returns the number of registers directly, with no handle to
                // collect.
                if (n == 1 && v == first) ++good;
            }
        });
    }
    // The callers must finish before the device is told to stop. Otherwise a caller could be left
    // waiting for a reply that no thread will send.
    for (auto& c : callers)
        c.join();
    stop = true;
    device.join();
    EXPECT_EQ(good.load(), 150);
    // Every record went back to the pool: sixteen can be queued again.
    platform::Event ev(platform::Event::kManual);
    uint16_t v;
    for (int i = 0; i < 16; ++i)
        EXPECT_GE(link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &v, &ev),
                  kFirstRequestHandle);
}

TEST(RequestQueue, AddedSlotsAndUnknownFunctionsKeepThePoolWhole) {
    FakeLink link;
    // The return value is the number of slots added, which brings the pool to 16 + 4 = 20.
    EXPECT_EQ(link.addRequestSlots(4), 4);
    platform::Event ev(platform::Event::kManual);
    // A function without a rule of its own finishes with the reply's bytes in the buffer.
    uint8_t data[4] = {1, 2, 3, 4};
    // The same four bytes serve as the data to send and as the buffer for the reply, so the reply
    // overwrites them.
    RequestHandle h = link.sendPdu(kLongTimeout, kRoute1, 0x41, 4, data, &ev);
    answer(link, link.sent()[0].key, reply({0x41, 9, 8, 7, 6, 5, 4}));
    Collected c = take(link, h);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.count, 4);  // cut at the buffer's length
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(data[3], 6);
    uint16_t v;
    // Twenty requests fit only if the added slots are usable and the record of the collected
    // sendPdu came back. The twenty-first is then refused.
    for (int i = 0; i < 20; ++i)
        EXPECT_GE(link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &v, &ev),
                  kFirstRequestHandle);
    EXPECT_EQ(link.readHoldingRegisters(kLongTimeout, kRoute1, 1, 0, &v, &ev), kStatusQueueFull);
}

// What a serial link (every reply with key 0) takes as the reply to the request in flight.
TEST(RequestQueue, SerialRepliesMustFitTheRequestInFlight) {
    // With key 0 on every reply, the contents must show whose reply it is: the unit, the function,
    // and either the byte count that the quantity implies or the echoed fields. An exception fits
    // when it is for the request's function, 0x83 for function 3.
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        std::vector<uint8_t> reply;
        bool fits;
    };
    const std::vector<uint8_t> read2 = {1, 3, 0, 5, 0, 2};
    // Ten coils need two data bytes, rounded up. The request for eight below must expect one byte
    // and not two, which is where careless rounding goes wrong.
    const std::vector<uint8_t> coils10 = {1, 1, 0, 0, 0, 10};
    const std::vector<uint8_t> coils8 = {1, 1, 0, 0, 0, 8};
    const std::vector<uint8_t> write1 = {1, 6, 0, 9, 0x12, 0x34};
    const std::vector<uint8_t> diag = {1, 8, 0, 0, 0x12, 0x34};
    // Two registers make 4 data bytes. The type byte brings the record length to 5, and that
    // length byte itself brings the reply's byte count to 6.
    const std::vector<uint8_t> file2 = {1, 20, 7, 6, 0, 4, 0, 9, 0, 2};
    const Case cases[] = {
        {"registers", read2, {1, 3, 4, 0, 1, 0, 2}, true},
        {"another unit", read2, {2, 3, 4, 0, 1, 0, 2}, false},
        {"fewer registers (another read)", read2, {1, 3, 2, 0, 1}, false},
        {"another function", read2, {1, 4, 4, 0, 1, 0, 2}, false},
        {"exception of this function", read2, {1, 0x83, 2}, true},
        {"exception of another function", read2, {1, 0x86, 2}, false},
        {"coils: bytes rounded up", coils10, {1, 1, 2, 0xFF, 0x03}, true},
        {"coils: another quantity", coils10, {1, 1, 1, 0xFF}, false},
        {"write echo", write1, {1, 6, 0, 9, 0x12, 0x34}, true},
        {"echo of another write", write1, {1, 6, 0, 8, 0x12, 0x34}, false},
        {"echo of another value", write1, {1, 6, 0, 9, 0x12, 0x35}, false},
        {"coils: eight in one byte", coils8, {1, 1, 1, 0xFF}, true},
        {"diagnostics echo", diag, {1, 8, 0, 0, 0x12, 0x34}, true},
        {"diagnostics of another sub-function", diag, {1, 8, 0, 1, 0x12, 0x34}, false},
        {"file records", file2, {1, 20, 6, 5, 6, 0, 1, 0, 2}, true},
        {"file records of another count", file2, {1, 20, 4, 3, 6, 0, 1}, false},
    };
    for (const Case& c : cases) {
        // The record is filled by hand with the request's bytes and length, which is all this rule
        // is given to judge by. No link or queue takes part.
        ModbusRequest r;
        std::memcpy(r.pdu, c.request.data(), c.request.size());
        r.length = static_cast<int32_t>(c.request.size());
        EXPECT_EQ(replyFitsRequest(r, static_cast<int32_t>(c.reply.size()), c.reply.data()), c.fits)
            << c.what;
    }
}

// Replies to the other functions. Each reply's buffer goes on past the length it is given with
// the bytes that would make it good, so a rule that reads further takes a short reply.
TEST(RequestQueue, RepliesToOtherFunctionsDecideTheStatus) {
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        std::vector<uint8_t> reply;
        // May be smaller than reply.size(): the length is what the rule may read, and the vector
        // holds what lies behind it.
        size_t length;  // of the reply, as the receiver hands it over
        int32_t status;
        int32_t count;
    };
    const std::vector<uint8_t> coils10 = {1, 1, 0, 0, 0, 10};
    const std::vector<uint8_t> write1 = {1, 6, 0, 9, 0x12, 0x34};
    const std::vector<uint8_t> diag = {1, 8, 0, 0, 0x12, 0x34};
    const std::vector<uint8_t> file2 = {1, 20, 7, 6, 0, 4, 0, 9, 0, 2};
    const std::vector<uint8_t> coilsReply = {1, 1, 2, 0xFF, 0x03};
    const std::vector<uint8_t> echo = {1, 6, 0, 9, 0x12, 0x34};
    const std::vector<uint8_t> diagEcho = {1, 8, 0, 0, 0x12, 0x34};
    const std::vector<uint8_t> records = {1, 20, 6, 5, 6, 0, 1, 0, 2};
    // Each short case reuses the good reply with a length one smaller. Coils at length 4 announce
    // two data bytes but bring one, while the missing 0x03 still sits right behind in memory.
    const Case cases[] = {
        {"coils", coils10, coilsReply, 5, kStatusOk, 10},
        {"coils: a data byte short", coils10, coilsReply, 4, kStatusInvalidReply, 0},
        {"write echo", write1, echo, 6, kStatusOk, 1},
        {"write echo a byte short", write1, echo, 5, kStatusInvalidReply, 0},
        {"diagnostics", diag, diagEcho, 6, kStatusOk, 1},
        {"diagnostics a byte short", diag, diagEcho, 5, kStatusInvalidReply, 0},
        {"diagnostics of another sub-function",
         diag,
         {1, 8, 0, 1, 0x12, 0x34},
         6,
         kStatusInvalidReply,
         0},
        {"file records", file2, records, 9, kStatusOk, 2},
        {"file records a byte short", file2, records, 8, kStatusInvalidReply, 0},
    };
    for (const Case& c : cases) {
        ModbusRequest r;
        std::memcpy(r.pdu, c.request.data(), c.request.size());
        r.length = static_cast<int32_t>(c.request.size());
        // Sixteen bytes are enough for the largest result here, ten coils stored one to a byte.
        uint8_t data[16] = {};
        r.data = data;
        r.capacity = sizeof data;
        // Called directly, the rule leaves its verdict in the request: the status, and the count
        // of coils or registers, which is 0 when the reply is rejected.
        applyReply(r, static_cast<int32_t>(c.length), c.reply.data());
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.count, c.count) << c.what;
    }
}
