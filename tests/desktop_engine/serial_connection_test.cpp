// ModBusRTU and ModBusAscii over pseudo-terminals: against pymodbus serial servers on a socat
// pair, and against the test itself playing the device on a pty of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/engine/internal/ascii_framing.h"
#include "desktop/engine/internal/rtu_framing.h"
#include "desktop/engine/modbus_ascii.h"
#include "desktop/engine/modbus_rtu.h"
#include "desktop/engine/status_codes.h"
#include "devsim_process.h"
#include "fake_link.h"
#include "peer_process.h"
#include "platform/serial_port.h"
#include "platform/tick.h"
#include "platform/wait.h"
#include "pty_device.h"
#include "socat_pair.h"

using namespace engine;
using enginetest::kRoute1;

namespace {

// The waits on an event in these tests use 10000, well above this, so a request that runs into its
// deadline shows up as a status and not as a missing event.
constexpr int32_t kTimeout = 3000;

// A linked pty pair from socat and a pymodbus server on its far end.
class SerialPeer {
  public:
    // Each step needs the one before: the server opens the far end that socat creates, and the
    // wait for "ready" keeps the first request from going out before the server listens. A false
    // return leaves whatever was started to the destructor.
    bool start(const char* framer) {
        // The process id and the framer are part of the name, so test runs going on side by side,
        // and the two framings, do not share pty paths.
        dir_ = std::filesystem::temp_directory_path() /
               ("engine-pty-" + std::to_string(getpid()) + "-" + framer);
        std::filesystem::create_directories(dir_);
        if (!line_.Start((dir_ / "near").string(), (dir_ / "far").string())) return false;
        if (!server_.Start({testsupport::PeerPython(),
                            testsupport::SourcePath("tests/peers/pymodbus_server.py"), "--serial",
                            line_.b(), "--framer", framer, "--baud", "19200"}))
            return false;
        return server_.WaitForLine("ready", 20000);
    }
    // The server stops while its line still exists, and the directory goes last because both ends
    // live in it. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    ~SerialPeer() {
        server_.Stop();
        line_.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& device() const { return line_.a(); }

  private:
    std::filesystem::path dir_;
    testsupport::SocatPair line_;
    testsupport::PeerProcess server_;
};

// The same exchange for both framings. The peer's register n (numbered from 1) holds 1000 + n,
// input register n 2000 + n, and coil n is on when n is odd.
void exerciseDevice(ModBusBase& link) {
    // The ASSERT macros return from this function only, so a failure here ends the exchange but
    // not the calling test.
    uint16_t regs[20];
    // Addresses on the link count from 0 and the peer's registers from 1: address 100 is register
    // 101, which holds 1000 + 101 = 1101, hence 1101 + i below.
    ASSERT_EQ(link.readHoldingRegisters(kTimeout, kRoute1, 20, 100, regs, kSynchronous), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(regs[i], 1101 + i);
    ASSERT_EQ(link.readInputRegisters(kTimeout, kRoute1, 2, 0, regs, kSynchronous), 2);
    EXPECT_EQ(regs[1], 2002);
    uint8_t coils[9];
    // Nine coils do not fit one packed data byte, so the reply carries two. The link unpacks them
    // to one array element per coil: coils[6] is coil 7, odd and on, and coils[7] is coil 8, even
    // and off.
    ASSERT_EQ(link.readCoils(kTimeout, kRoute1, 9, 0, coils, kSynchronous), 9);
    EXPECT_EQ(coils[6], 1);
    EXPECT_EQ(coils[7], 0);
    EXPECT_EQ(link.writeRegister(kTimeout, kRoute1, 300, 0xA5A5, kSynchronous), 1);
    // This pair lands directly behind the single write to 300, so one read of three registers
    // checks both kinds of write. 0x8001 has its top bit set and must come back unsigned.
    const uint16_t values[2] = {0x8001, 7};
    EXPECT_EQ(link.writeRegisters(kTimeout, kRoute1, 2, 301, values, kSynchronous), 2);
    ASSERT_EQ(link.readHoldingRegisters(kTimeout, kRoute1, 3, 300, regs, kSynchronous), 3);
    EXPECT_EQ(regs[0], 0xA5A5);
    EXPECT_EQ(regs[1], 0x8001);
    // A synchronous call returns a refusal as the negated status. The peer is expected to reject
    // the range 9998 to 10002 with Modbus exception 2, illegal data address, so the result is -2.
    EXPECT_EQ(link.readHoldingRegisters(kTimeout, kRoute1, 5, 9998, regs, kSynchronous), -2);
    // Requests queued back to back go out one at a time and all finish.
    platform::Event events[4] = {
        platform::Event(platform::Event::kManual), platform::Event(platform::Event::kManual),
        platform::Event(platform::Event::kManual), platform::Event(platform::Event::kManual)};
    // Each request has a destination and an event of its own, so a reply handed to the wrong
    // request would show as a wrong value at that index.
    uint16_t each[4];
    RequestHandle handles[4];
    for (int i = 0; i < 4; ++i)
        handles[i] =
            link.readHoldingRegisters(kTimeout, kRoute1, 1, 1000 + i, &each[i], &events[i]);
    // Address 1000 + i is register 1001 + i, which holds 2001 + i. An event is waited for before
    // its handle is collected, since collecting is what fetches the final status and count.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(events[i].WaitFor(10000));
        int32_t status = -1;
        EXPECT_EQ(link.collect(handles[i], &status, nullptr), 1);
        EXPECT_EQ(each[i], 2001 + i);
    }
}

}  // namespace

TEST(SerialConnections, RtuTalksToPymodbus) {
    SerialPeer peer;
    ASSERT_TRUE(peer.start("rtu"));
    // Declared after the peer, the link is destroyed first, so it closes its port while the server
    // and the pty pair are still up.
    ModBusRTU link(peer.device().c_str(), 19200, 0, 8, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    EXPECT_STREQ(link.errorText(), "No Error");
    exerciseDevice(link);
}

TEST(SerialConnections, AsciiTalksToPymodbus) {
    SerialPeer peer;
    ASSERT_TRUE(peer.start("ascii"));
    ModBusAscii link(peer.device().c_str(), 19200, 0, 8, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    exerciseDevice(link);
}

TEST(SerialConnections, PortsThatCannotBeOpened) {
    // Cleared so that a COM250 variable in the environment of the test run cannot influence the
    // "COM250:" case below.
    unsetenv("COM250");
    // Three kinds of failure end in the same text: a path that does not exist, a COM name, and
    // /dev/null, which exists but is no terminal.
    for (const char* name : {"/dev/does-not-exist", "COM250:", "/dev/null"}) {
        ModBusRTU rtu(name, 9600, 2, 8, 0);
        EXPECT_FALSE(rtu.isOpen()) << name;
        EXPECT_STREQ(rtu.errorText(), "Could not open serial port") << name;
        uint16_t v;
        // The object stays usable after a failed open: a request is answered at once with the
        // negated status and needs no device.
        EXPECT_EQ(rtu.readHoldingRegisters(100, kRoute1, 1, 0, &v, kSynchronous), -kStatusNotOpen);
    }
    ModBusAscii ascii("/dev/does-not-exist", 9600, 2, 7, 0);
    EXPECT_FALSE(ascii.isOpen());
    EXPECT_STREQ(ascii.errorText(), "Could not open serial port");
}

namespace {

// The test plays the device on the master side of a pty.
using testsupport::PtyDevice;

// The bytes passed in start with the unit address, and the engine's own framing appends the two
// CRC bytes: the six bytes of a read request become the eight that readRequest(8) waits for.
std::vector<uint8_t> rtu(std::vector<uint8_t> pdu) {
    uint8_t out[kMaxRtuFrame];
    int32_t n = buildRtuFrame(pdu.data(), static_cast<int32_t>(pdu.size()), out);
    return std::vector<uint8_t>(out, out + n);
}

std::vector<uint8_t> ascii(std::vector<uint8_t> pdu) {
    uint8_t out[kMaxAsciiFrame];
    int32_t n = buildAsciiFrame(pdu.data(), static_cast<int32_t>(pdu.size()), out);
    return std::vector<uint8_t>(out, out + n);
}

std::vector<uint8_t> chars(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

}  // namespace

// Damaged bytes ahead of a good reply, in the same write or the one before, do not keep the
// reply from answering its request, nor lose the reply to the request after it.
TEST(SerialConnections, AGoodReplyAfterDamagedBytesAnswersAtOnce) {
    std::vector<uint8_t> badCrc = rtu({1, 3, 2, 0x12, 0x34});
    badCrc[3] ^= 0x01;
    struct Case {
        const char* what;
        bool asAscii;
        std::vector<uint8_t> damaged;
        bool apart;  // the damaged bytes in a write of their own
    };
    const Case cases[] = {
        {"RTU: a reply with a bad CRC", false, badCrc, false},
        {"RTU: a reply with a bad CRC, apart", false, badCrc, true},
        {"RTU: stray bytes announcing a long reply", false, {0x11, 0x03, 0xFA, 0x00}, false},
        {"ASCII: a frame with a bad LRC", true, chars(":01030200010A\r\n"), false},
        {"ASCII: a frame with a bad LRC, apart", true, chars(":01030200010A\r\n"), true},
        {"ASCII: a frame cut short", true, chars(":010302AB"), true},
    };
    for (const Case& c : cases) {
        PtyDevice device;
        ASSERT_TRUE(device.open()) << c.what;
        std::unique_ptr<ModBusBase> link;
        if (c.asAscii)
            link = std::make_unique<ModBusAscii>(device.path().c_str(), 19200, 0, 8, 0);
        else
            link = std::make_unique<ModBusRTU>(device.path().c_str(), 19200, 0, 8, 0);
        ASSERT_TRUE(link->isOpen()) << c.what;
        auto frame = [&](std::vector<uint8_t> pdu) { return c.asAscii ? ascii(pdu) : rtu(pdu); };

        for (int32_t round = 0; round < 2; ++round) {
            platform::Event ev(platform::Event::kManual);
            uint16_t value = 0;
            const auto address = static_cast<uint8_t>(7 + round);
            RequestHandle h =
                link->readHoldingRegisters(kTimeout, kRoute1, 1, address, &value, &ev);
            const std::vector<uint8_t> request = frame({1, 3, 0, address, 0, 1});
            ASSERT_EQ(device.readRequest(request.size()), request) << c.what;
            const std::vector<uint8_t> reply = frame({1, 3, 2, 0x12, static_cast<uint8_t>(round)});
            if (round == 1) {
                device.write(reply);
            } else if (c.apart) {
                device.write(c.damaged);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                device.write(reply);
            } else {
                std::vector<uint8_t> bytes = c.damaged;
                bytes.insert(bytes.end(), reply.begin(), reply.end());
                device.write(bytes);
            }
            ASSERT_TRUE(ev.WaitFor(10000)) << c.what;
            int32_t status = -1;
            EXPECT_EQ(link->collect(h, &status, nullptr), 1) << c.what << ", round " << round;
            EXPECT_EQ(status, kStatusOk) << c.what << ", round " << round;
            EXPECT_EQ(value, 0x1200 + round) << c.what << ", round " << round;
        }
    }
}

TEST(SerialConnections, RtuForgetsALateReplyAfterATimeout) {
    PtyDevice device;
    ASSERT_TRUE(device.open());
    ModBusRTU link(device.path().c_str(), 19200, 0, 8, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();

    platform::Event first(platform::Event::kManual), second(platform::Event::kManual);
    uint16_t a = 0, b = 0;
    // The short deadline is meant to run out: the device sends only part of a reply.
    RequestHandle h1 = link.readHoldingRegisters(150, kRoute1, 1, 0, &a, &first);
    EXPECT_EQ(device.readRequest(8), rtu({1, 3, 0, 0, 0, 1}));
    const std::vector<uint8_t> late = rtu({1, 3, 2, 0x11, 0x11});
    // Four of the seven bytes go out now: unit, function, byte count and half of the value. They
    // leave the receiver in the middle of a frame when the deadline passes.
    device.write(std::vector<uint8_t>(late.begin(), late.begin() + 4));
    ASSERT_TRUE(first.WaitFor(10000));
    int32_t status = -1;
    link.collect(h1, &status, nullptr);
    EXPECT_EQ(status, kStatusTimedOut);

    // A new request must start with an empty receive state. If the four old bytes were kept, the
    // three still to come would complete a valid frame and b would become 0x1111.
    RequestHandle h2 = link.readHoldingRegisters(kTimeout, kRoute1, 1, 5, &b, &second);
    EXPECT_EQ(device.readRequest(8), rtu({1, 3, 0, 5, 0, 1}));
    // The rest of the late reply, then the real one: only the real one may count.
    std::vector<uint8_t> bytes(late.begin() + 4, late.end());
    const std::vector<uint8_t> real = rtu({1, 3, 2, 0x22, 0x22});
    // The three leftover bytes and the seven real ones go out in a single write, so the receiver
    // cannot count on a pause to tell where the real frame begins.
    bytes.insert(bytes.end(), real.begin(), real.end());
    device.write(bytes);
    ASSERT_TRUE(second.WaitFor(10000));
    EXPECT_EQ(link.collect(h2, &status, nullptr), 1);
    EXPECT_EQ(b, 0x2222);
}

// A reply that comes after its request timed out has the shape of the next read's reply: the
// next read goes out only once the late reply has come and gone, and gets its own values.
TEST(SerialConnections, ALateReplyIsNotTakenForTheNextRequest) {
    struct MemoryFile {
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("engine-late-" + std::to_string(getpid()) + ".mem");
        MemoryFile() { std::ofstream(path) << "4x:11=4369\n4x:21=8738\n"; }  // 0x1111, 0x2222
        ~MemoryFile() {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } memory;
    constexpr int32_t kShortTimeout = 1000;
    // Every reply comes this late: after the first read's timeout, and before twice that timeout
    // has passed, when the line would no longer wait for it.
    const std::string delay = "1500";
    for (const char* framing : {"--rtu", "--ascii"}) {
        testsupport::DevsimProcess sim;
        ASSERT_TRUE(sim.Start(
            {framing, "pty", "--unit", "1", "--delay", delay, "--load", memory.path.string()}))
            << framing;
        std::unique_ptr<ModBusBase> link;
        if (std::string(framing) == "--ascii")
            link = std::make_unique<ModBusAscii>(sim.line.c_str(), 19200, 0, 8, 0);
        else
            link = std::make_unique<ModBusRTU>(sim.line.c_str(), 19200, 0, 8, 0);
        ASSERT_TRUE(link->isOpen()) << framing << ": " << link->errorText();

        platform::Event first(platform::Event::kManual), second(platform::Event::kManual);
        uint16_t a = 0, b = 0;
        RequestHandle h1 = link->readHoldingRegisters(kShortTimeout, kRoute1, 1, 10, &a, &first);
        ASSERT_TRUE(first.WaitFor(10000)) << framing;
        int32_t status = -1;
        link->collect(h1, &status, nullptr);
        EXPECT_EQ(status, kStatusTimedOut) << framing;

        RequestHandle h2 = link->readHoldingRegisters(10000, kRoute1, 1, 20, &b, &second);
        ASSERT_TRUE(second.WaitFor(20000)) << framing;
        EXPECT_EQ(link->collect(h2, &status, nullptr), 1) << framing;
        EXPECT_EQ(status, kStatusOk) << framing;
        EXPECT_EQ(b, 0x2222) << framing;
        EXPECT_EQ(a, 0) << framing;  // the late reply is not delivered to the timed-out read
    }
}

// The stream leaves the port alone while the rest of a reply of known length is on its way:
// a reply ends the same whether the device sends it in one write or a byte at a time at about
// 9600 baud.
TEST(SerialConnections, RtuRepliesEndAlikeWholeOrAByteAtATime) {
    std::vector<uint8_t> many = {1, 3, 200};  // 100 registers: many bytes slept through at once
    for (int i = 0; i < 100; ++i) {
        many.push_back(static_cast<uint8_t>(i));
        many.push_back(static_cast<uint8_t>(i + 1));
    }
    struct Case {
        const char* what;
        int32_t count;
        std::vector<uint8_t> reply;
        int32_t status;
        int32_t timeout;
    };
    const std::vector<uint8_t> two = rtu({1, 3, 4, 0x12, 0x34, 0xAB, 0xCD});
    const Case cases[] = {
        {"reply of two registers", 2, two, kStatusOk, kTimeout},
        {"reply of a hundred registers", 100, rtu(many), kStatusOk, kTimeout},
        {"exception", 2, rtu({1, 0x83, 2}), 2, kTimeout},  // the exception code
        // Cannot belong to the request: left to time out.
        {"byte count shorter than asked", 2, rtu({1, 3, 2, 0x12, 0x34}), kStatusTimedOut, 300},
        {"reply cut short", 2, std::vector<uint8_t>(two.begin(), two.begin() + 5), kStatusTimedOut,
         300},
    };
    for (bool byteByByte : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (byteByByte ? ", a byte at a time" : ", whole"));
            PtyDevice device;
            ASSERT_TRUE(device.open());
            ModBusRTU link(device.path().c_str(), 9600, 2, 8, 0);
            ASSERT_TRUE(link.isOpen()) << link.errorText();
            platform::Event done(platform::Event::kManual);
            std::vector<uint16_t> words(static_cast<size_t>(c.count));
            RequestHandle h =
                link.readHoldingRegisters(c.timeout, kRoute1, c.count, 0, words.data(), &done);
            ASSERT_GT(h, 0);
            ASSERT_EQ(device.readRequest(8).size(), 8u);
            if (byteByByte) {
                for (uint8_t b : c.reply) {
                    device.write({b});
                    platform::SleepMs(1);
                }
            } else {
                device.write(c.reply);
            }
            ASSERT_TRUE(done.WaitFor(10000));
            int32_t status = -1;
            link.collect(h, &status, nullptr);
            EXPECT_EQ(status, c.status);
            if (c.status == kStatusOk) {
                EXPECT_EQ(words[0], c.count == 2 ? 0x1234 : 0x0001);
                EXPECT_EQ(words.back(), c.count == 2 ? 0xABCD : 0x6364);
            }
        }
    }
}

TEST(SerialConnections, APortInUseCannotBeOpenedTwice) {
    PtyDevice device;
    ASSERT_TRUE(device.open());
    ModBusRTU first(device.path().c_str(), 19200, 0, 8, 0);
    ASSERT_TRUE(first.isOpen()) << first.errorText();
    // The second connection uses the other framing on purpose: the port itself must be held,
    // whichever class opened it.
    ModBusAscii second(device.path().c_str(), 19200, 0, 8, 0);
    EXPECT_FALSE(second.isOpen());
    EXPECT_STREQ(second.errorText(), "Could not open serial port: it is in use by another program");
    // The refused second open must leave the first connection's state as it was.
    EXPECT_STREQ(first.errorText(), "No Error");
}

TEST(SerialConnections, AsciiFramesGoOutWholeAndInOrder) {
    PtyDevice device;
    ASSERT_TRUE(device.open());
    ModBusAscii link(device.path().c_str(), 9600, 0, 7, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    platform::Event ev(platform::Event::kManual);
    RequestHandle h = link.writeRegister(kTimeout, kRoute1, 1, 2, &ev);
    // Seventeen characters: the colon, two hex digits for each of six message bytes and the check
    // byte, then CR LF. The bytes 01 06 00 01 00 02 add up to 0x0A, and its two's complement gives
    // the check byte F6.
    std::vector<uint8_t> frame = device.readRequest(17);
    EXPECT_EQ(std::string(frame.begin(), frame.end()), ":010600010002F6\r\n");
    // Echo with noise and lower-case digits in between.
    const char echo[] = "\x7f\x00noise:010600010002f6\r\n";
    // The length comes from sizeof less the closing zero, because the noise itself contains a zero
    // byte and strlen would stop after the first character.
    device.write(std::vector<uint8_t>(echo, echo + sizeof echo - 1));
    ASSERT_TRUE(ev.WaitFor(10000));
    int32_t status = -1;
    EXPECT_EQ(link.collect(h, &status, nullptr), 1);
    EXPECT_EQ(status, 0);
}

namespace {

// A socat pty pair whose paths can be taken away and made again, as a USB adapter unplugged
// and plugged in again; the simulator serves the far end.
class ReplugLine {
  public:
    // Only fixes the paths and makes the directory; there is no pty until plug(). Keeping the
    // names for the object's lifetime lets a later plug() bring the port back under the path the
    // link was given.
    explicit ReplugLine(const char* name) {
        dir_ = std::filesystem::temp_directory_path() /
               ("engine-replug-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::create_directories(dir_);
        near_ = (dir_ / "near").string();
        far_ = (dir_ / "far").string();
    }
    ~ReplugLine() {
        unplug();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // The pair has to exist before the simulator can open its far end; if socat fails, the
    // simulator is not started.
    bool plug() { return line_.Start(near_, far_) && sim_.Start({"--rtu", far_, "--unit", "1"}); }
    void unplug() {
        sim_.Stop();
        line_.Stop();
    }
    const std::string& device() const { return near_; }

  private:
    std::filesystem::path dir_;
    std::string near_, far_;
    testsupport::SocatPair line_;
    testsupport::DevsimProcess sim_;
};

// Runs one queued read and reduces it to a number: the returned value itself when no request was
// accepted, -1 when the event did not come within its wait, else the collected status.
int32_t readStatus(ModBusBase& link, int32_t timeout) {
    uint16_t v = 0;
    platform::Event ev(platform::Event::kManual);
    RequestHandle h = link.readHoldingRegisters(timeout, kRoute1, 1, 8176, &v, &ev);
    if (h < kFirstRequestHandle) return static_cast<int32_t>(h);
    if (!ev.WaitFor(10000)) return -1;
    int32_t status = -1;
    link.collect(h, &status, nullptr);
    return status;
}

}  // namespace

// The port goes away under an open stream and comes back at the same path: meanwhile requests
// say that the port is not available, and afterwards the same connection serves again.
TEST(SerialConnections, APortThatComesBackIsReopenedByName) {
    ReplugLine line("rtu");
    ASSERT_TRUE(line.plug());
    ModBusRTU link(line.device().c_str(), 19200, 0, 8, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    ASSERT_EQ(readStatus(link, kTimeout), kStatusOk);

    line.unplug();
    int32_t status = -1;
    // The loss need not show on the first request, so up to 20 are made, ending early once one
    // reports the missing port.
    for (int i = 0; i < 20 && status != kStatusPortUnavailable; ++i)
        status = readStatus(link, 300);
    EXPECT_EQ(status, kStatusPortUnavailable);
    EXPECT_STREQ(link.statusText(status), "Serial Port Not Available");
    EXPECT_FALSE(link.isOpen());
    EXPECT_STREQ(link.errorText(), "Serial port not available: waiting for it to return");

    ASSERT_TRUE(line.plug());
    // The status is still "port unavailable" from above, so the loop is entered. The pause applies
    // to that status only, because a request that timed out has already used up its 300; with the
    // port away throughout, the pauses alone give it 50 times 50 ms, 2.5 seconds, to return.
    for (int i = 0; i < 50 && status != kStatusOk; ++i) {
        status = readStatus(link, 300);
        if (status == kStatusPortUnavailable)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The same link object must recover, with isOpen() and the error text going back to their
    // normal values without a new connection.
    EXPECT_EQ(status, kStatusOk);
    EXPECT_TRUE(link.isOpen());
    EXPECT_STREQ(link.errorText(), "No Error");
}
