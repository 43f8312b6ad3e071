// devsim as a program: independent clients read and write it, and each fault flag shows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "devsim_process.h"
#include "fieldbus/link.h"
#include "fieldbus/modbus_wire.h"
#include "hex.h"
#include "peer_process.h"
#include "raw_client.h"
#include "resident_memory.h"
#include "socat_pair.h"
#include "wire_checks/modbus_checks.h"

using testsupport::PeerProcess;
using testsupport::RunProgram;
using namespace fieldbus;

namespace {

// A file name of this test alone, also when several builds run their tests at once.
std::string TempPath(const std::string& name) {
    // The tag is drawn once per process, so the same name asked for twice in one test gives the
    // same path, while another process almost surely gets another. The test's own name is part of
    // the path, so this may be called only while a test is running: outside one,
    // current_test_info() is null.
    static const std::string tag = std::to_string(std::random_device{}());
    return ::testing::TempDir() + "devsim_" + tag + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// A file that cannot be opened gives an empty string rather than an error, so a missing dump shows
// up as a failed Contains in the caller.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(DevsimProgram, MbpollReadsAndWritesOverTcp) {
    // A missing client skips the test before a simulator is started, so a machine without mbpoll
    // reports no failure.
    if (!testsupport::HaveProgram("mbpoll")) GTEST_SKIP() << "mbpoll not installed";
    std::string dump = TempPath("tcp.dump");
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--dump", dump}));
    ASSERT_GT(sim.port, 0) << sim.line;
    std::string port = std::to_string(sim.port);
    // mbpoll writes when values follow the host and counts references from 1, so -r 100 is address
    // 99 on the wire and 4x:100 in the dump. The two values go to registers 100 and 101.
    auto w =
        RunProgram({"mbpoll", "-1", "-p", port, "-r", "100", "127.0.0.1", "1234", "5678"}, 10000);
    EXPECT_EQ(w.status, 0) << w.out;
    // Type 0 is a coil, so this sets coil 7, which the dump lists as 0x:7=1.
    auto c =
        RunProgram({"mbpoll", "-1", "-p", port, "-t", "0", "-r", "7", "127.0.0.1", "1"}, 10000);
    EXPECT_EQ(c.status, 0) << c.out;
    auto r = RunProgram({"mbpoll", "-1", "-p", port, "-r", "100", "-c", "2", "127.0.0.1"}, 10000);
    EXPECT_TRUE(Contains(r.out, "[100]: \t1234") && Contains(r.out, "[101]: \t5678")) << r.out;
    // Unit 255 is asked although no --unit was given. Register 8188 holds 0x9990 there, the same
    // value that other tests here read through unit 1.
    auto id = RunProgram(
        {"mbpoll", "-1", "-p", port, "-t", "4:hex", "-r", "8188", "-a", "255", "127.0.0.1"}, 10000);
    EXPECT_TRUE(Contains(id.out, "[8188]: \t0x9990")) << id.out;
    EXPECT_EQ(sim.Stop(), 0);
    // The dump is read only after Stop, because the simulator writes its final memory while it
    // ends.
    std::string d = ReadAll(dump);
    // Both lines are looked for as one string, so they must also be neighbours in register order
    // and carry no unit prefix.
    EXPECT_TRUE(Contains(d, "4x:100=1234\n4x:101=5678\n")) << d;
    EXPECT_TRUE(Contains(d, "0x:7=1\n")) << d;
    std::remove(dump.c_str());
}

TEST(DevsimProgram, MbpollReadsAndWritesRtuOnThePty) {
    if (!testsupport::HaveProgram("mbpoll")) GTEST_SKIP() << "mbpoll not installed";
    std::string dump = TempPath("rtu.dump");
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--rtu", "pty", "--unit", "5", "--dump", dump}));
    // With a pty the announced line is the bare device path, which is handed to the client as it
    // stands. rfind from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(sim.line.rfind("/dev/", 0), 0u) << sim.line;
    const std::vector<std::string> rtu = {"mbpoll", "-1", "-m",   "rtu", "-a",
                                          "5",      "-b", "9600", "-P",  "even"};
    // Works on a copy of the common options, so each run starts from the same list. The -a 5 in it
    // has to agree with the simulator's --unit 5.
    auto args = [&](std::vector<std::string> more) {
        std::vector<std::string> a = rtu;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    auto w = RunProgram(args({"-r", "40", sim.line, "4321", "77"}), 10000);
    EXPECT_EQ(w.status, 0) << w.out;
    auto r = RunProgram(args({"-r", "40", "-c", "2", sim.line}), 10000);
    EXPECT_TRUE(Contains(r.out, "[40]: \t4321") && Contains(r.out, "[41]: \t77")) << r.out;
    // Type 3 is an input register. Nothing loaded or wrote this one, so it reads 0.
    auto ir = RunProgram(args({"-t", "3", "-r", "1", sim.line}), 10000);
    EXPECT_TRUE(Contains(ir.out, "[1]: \t0")) << ir.out;
    EXPECT_EQ(sim.Stop(), 0);
    std::string d = ReadAll(dump);
    EXPECT_TRUE(Contains(d, "4x:40=4321\n4x:41=77\n")) << d;
    std::remove(dump.c_str());
}

TEST(DevsimProgram, MbpollReadsRtuFromAPtyPacedAtTheLineRate) {
    if (!testsupport::HaveProgram("mbpoll")) GTEST_SKIP() << "mbpoll not installed";
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--rtu", "pty", "--baud", "19200", "--line-rate"}));
    // Twelve registers make a reply of 3 + 24 + 2 = 29 bytes. At 19200 baud with even parity,
    // eleven bits a character, that takes about 17 ms, so the client has to gather a reply that
    // trickles in.
    auto r = RunProgram({"mbpoll", "-1", "-m", "rtu", "-b", "19200", "-P", "even", "-t", "4:hex",
                         "-r", "8177", "-c", "12", sim.line},
                        10000);
    // First and last register of the block are checked (8177 + 12 - 1 = 8188), so a reply cut
    // short or shifted fails.
    EXPECT_TRUE(Contains(r.out, "[8177]: \t0x5645") && Contains(r.out, "[8188]: \t0x9990"))
        << r.out;
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(DevsimProgram, ServesRtuOnASerialDevice) {
    if (!testsupport::HaveProgram("mbpoll") || !testsupport::HaveProgram("socat"))
        GTEST_SKIP() << "mbpoll or socat not installed";
    // A linked pseudo-terminal pair stands in for a serial cable: devsim opens one end as a
    // device, the client the other.
    std::string a = TempPath("ttyA"), b = TempPath("ttyB");
    testsupport::SocatPair cable;
    ASSERT_TRUE(cable.Start(a, b));
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--rtu", a, "--baud", "19200", "--parity", "none"}));
    // For a named device the announcement is a whole sentence, not the bare path a pty gives, so
    // the client is given the other end's name, b, instead of sim.line.
    EXPECT_EQ(sim.line, "devsim: Modbus RTU on " + a);
    auto r = RunProgram(
        {"mbpoll", "-1", "-m", "rtu", "-b", "19200", "-P", "none", "-t", "4:hex", "-r", "8188", b},
        10000);
    EXPECT_TRUE(Contains(r.out, "[8188]: \t0x9990")) << r.out;
    // The simulator stops before the cable does, so its device does not vanish while it is still
    // serving.
    EXPECT_EQ(sim.Stop(), 0);
    cable.Stop();
}

// Runs the Python client with the transport and its address as arguments, for at most 30 seconds.
// Each expected piece ends in its newline, so a longer value such as 99901 cannot pass for 9990,
// and the loop reports each missing line instead of stopping at the first.
void RunPymodbus(const std::vector<std::string>& where) {
    std::vector<std::string> args = {testsupport::PeerPython(),
                                     testsupport::SourcePath("tests/peers/modbus_client.py")};
    args.insert(args.end(), where.begin(), where.end());
    auto r = RunProgram(args, 30000);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* line : {"holding=111,222,333\n", "coils=00010000\n", "model=9990\n",
                             "beyond=exception 2\n", "done\n"})
        EXPECT_TRUE(Contains(r.out, line)) << line << " in:\n" << r.out;
}

TEST(DevsimProgram, PymodbusReadsAndWritesOverTcp) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    RunPymodbus({"tcp", "127.0.0.1", std::to_string(sim.port)});
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(DevsimProgram, PymodbusReadsAndWritesAsciiOnThePty) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--ascii", "pty"}));
    RunPymodbus({"ascii", sim.line});
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(DevsimProgram, LoadedMemoryIsServedAndWritesAreDumped) {
    std::string load = TempPath("load.txt"), dump = TempPath("load.dump");
    {
        // The inner scope closes the file, and so flushes it, before the simulator loads it. The
        // lines cover a hexadecimal value, a file record (file 7, record 3) and a point of unit 9
        // alone.
        std::ofstream f(load);
        f << "# test memory\n4x:10=0x4D2\n6x:7:3=99\nu9:4x:10=5\n";
    }
    Devsim sim;
    ASSERT_TRUE(
        sim.Start({"--tcp", "0", "--unit", "1", "--unit", "9", "--load", load, "--dump", dump}));
    RawClient c;
    ASSERT_TRUE(c.Connect(sim.port));
    // Register 4x:10 is address 9 on the wire. The reply is 11 bytes: a 7-byte header, function,
    // byte count and one register, with 0x04D2 = 1234 as loaded.
    ASSERT_TRUE(c.Send(Mbap(1, 1, ReadHolding(9, 1))));
    EXPECT_EQ(ToHex(c.Read(11)), ToHex(Hex("0001 0000 0005 01 03 02 04D2")));
    // The same address through unit 9 gives 5, not 1234: the units keep separate memories.
    ASSERT_TRUE(c.Send(Mbap(2, 9, ReadHolding(9, 1))));
    EXPECT_EQ(ToHex(c.Read(11)), ToHex(Hex("0002 0000 0005 09 03 02 0005")));
    // Function 0x14 reads file records: 7 bytes follow, reference type 6, file 7, record 3, one
    // register. The answer carries 0x0063 = 99.
    ASSERT_TRUE(c.Send(Mbap(3, 1, Hex("14 07 06 0007 0003 0001"))));
    EXPECT_EQ(ToHex(c.Read(13)), ToHex(Hex("0003 0000 0007 01 14 04 03 06 0063")));
    ASSERT_TRUE(c.Send(Mbap(4, 9, Hex("06 0000 BEEF"))));
    // Waiting for the 12-byte echo makes sure the write has been served before the simulator is
    // told to stop. 0xBEEF at address 0 then appears in the dump as u9:4x:1=48879.
    EXPECT_EQ(c.Read(12).size(), 12u);
    EXPECT_EQ(sim.Stop(), 0);
    std::string d = ReadAll(dump);
    // With two units served, the dump's lines carry a unit prefix, unlike the dumps of the
    // single-unit tests above.
    EXPECT_TRUE(Contains(d, "u1:4x:10=1234\n")) << d;
    EXPECT_TRUE(Contains(d, "u1:6x:7:3=99\n")) << d;
    EXPECT_TRUE(Contains(d, "u9:4x:1=48879\nu9:4x:10=5\n")) << d;
    std::remove(load.c_str());
    std::remove(dump.c_str());
}

TEST(DevsimProgram, ListenersShareOneMemory) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--rtu-tcp", "0"}));
    std::string second;
    // Start has taken the first listener's line, so the second listener's announcement is still
    // waiting in the output. Its port is the number after the last colon.
    ASSERT_TRUE(sim.process.ReadLine(&second, 5000));
    ASSERT_EQ(second.rfind("devsim: Modbus RTU over TCP on 127.0.0.1:", 0), 0u) << second;
    int rtuPort = std::atoi(second.c_str() + second.rfind(':') + 1);
    RawClient tcp, rtu;
    ASSERT_TRUE(tcp.Connect(sim.port));
    ASSERT_TRUE(rtu.Connect(rtuPort));
    // Writes 0x1357 to address 0x31 over one listener. Its reply is awaited before the other
    // connection reads, as there is no order between requests on two connections.
    ASSERT_TRUE(tcp.Send(Mbap(1, 1, Hex("06 0031 1357"))));
    EXPECT_EQ(tcp.Read(12).size(), 12u);
    std::vector<uint8_t> rq = Hex("01 03 0031 0001");
    uint16_t crc = wire_checks::Crc16(rq.data(), rq.size());
    // Modbus RTU sends the CRC low byte first.
    rq.push_back(static_cast<uint8_t>(crc));
    rq.push_back(static_cast<uint8_t>(crc >> 8));
    ASSERT_TRUE(rtu.Send(rq));
    std::vector<uint8_t> reply = rtu.Read(7);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(ToHex(reply.data(), 5), "0103021357");
    // A CRC run over a frame together with its own CRC comes out as 0 when the frame is intact, so
    // the two need not be split and compared.
    EXPECT_EQ(wire_checks::Crc16(reply.data(), reply.size()), 0);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(DevsimProgram, BadCommandLinesAndLoadFilesFailAndHelpSucceeds) {
    std::string devsim = testsupport::BuiltProgram("devsim");
    auto help = RunProgram({devsim, "--help"}, 5000);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Contains(help.out, "Usage: devsim")) << help.out;
    // Refused in turn: an option without its value, no listener at all, a load file that does not
    // exist, and a tick on unit 2, which no --unit names. A simulator that started to serve
    // instead would run into the 5-second limit and not return 1.
    EXPECT_EQ(RunProgram({devsim, "--tcp", "0", "--delay"}, 5000).status, 1);
    EXPECT_EQ(RunProgram({devsim}, 5000).status, 1);
    EXPECT_EQ(RunProgram({devsim, "--tcp", "0", "--load", TempPath("missing")}, 5000).status, 1);
    EXPECT_EQ(RunProgram({devsim, "--tcp", "0", "--tick", "u2:4x:1"}, 5000).status, 1);
}

// Reads a register until it differs from `from`, for at most five seconds (the register ticks
// every 100 ms); the new value, or `from` when it never changed.
int ReadUntilChanged(LinkHandle* h, bool input, unsigned reg, uint16_t from) {
    for (int i = 0; i < 250; ++i) {
        // The result is an int so that -1, a failed read, stays apart from all register values 0
        // to 65535. Callers must check for it before using the value.
        uint16_t v = from;
        int n = input ? Read3X(h, reg, 1, &v) : Read4X(h, reg, 1, &v);
        if (n != 1) return -1;
        if (v != from) return v;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return from;
}

// The link library reads the ticked registers advance, and a holding register written to 65535
// comes round through 0; a register not named stays as it was.
TEST(DevsimProgram, TickedRegistersCountUpAndWrapForAClient) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--tick", "4x:1,3x:10"}));
    LinkHandle* h = OpenModbusTCP("127.0.0.1", static_cast<unsigned>(sim.port), 1);
    ASSERT_NE(h, nullptr);
    uint16_t first = 0;
    ASSERT_EQ(Read3X(h, 10, 1, &first), 1) << LinkErrorText(h);
    int next = ReadUntilChanged(h, true, 10, first);
    ASSERT_GE(next, 0) << LinkErrorText(h);
    // The difference is taken modulo 65536 so that a wrap between the reads still counts as a
    // small step: 65535 then 2 gives (2 - 65535 + 65536) % 65536 = 3. An unchanged register gives
    // 0 and fails the lower bound.
    int step = (next - first + 65536) % 65536;
    EXPECT_TRUE(step >= 1 && step < 20) << "3x:10 counts up: " << first << " then " << next;

    uint16_t top = 65535;
    ASSERT_EQ(Write4X(h, 1, 1, &top), 1) << LinkErrorText(h);
    int wrapped = ReadUntilChanged(h, false, 1, 65535);
    EXPECT_GE(wrapped, 0) << LinkErrorText(h);
    // This bound also catches a register that never moved, for which ReadUntilChanged hands back
    // 65535. Twenty ticks of 100 ms leave two seconds for a slow machine.
    EXPECT_LT(wrapped, 20) << "65535 goes on to 0, 1, ...";

    // Starts at 1 so that a read which reports success but stores nothing cannot pass for the
    // expected 0.
    uint16_t still = 1;
    ASSERT_EQ(Read4X(h, 2, 1, &still), 1) << LinkErrorText(h);
    EXPECT_EQ(still, 0);
    CloseLink(h);
    EXPECT_EQ(sim.Stop(), 0);
}

// A load file that cannot be read or holds anything but points, and a dump that could not be
// written, stop start-up at once instead of serving.
TEST(DevsimProgram, UnreadableOrMalformedLoadAndUnwritableDumpRefuseToStart) {
    std::string devsim = testsupport::BuiltProgram("devsim");
    std::string garbage = TempPath("garbage.txt"), dir = TempPath("dir");
    // The length 17 is given because the text holds a NUL: without it the string would end after
    // the 8 characters of 4x:100=1, a well-formed point, and the case would test nothing.
    std::ofstream(garbage, std::ios::binary) << std::string("4x:100=1\0garbage\n", 17);
    std::filesystem::create_directory(dir);
    // /dev/zero has no end, so reading it whole would not finish. /dev/full can be opened but
    // fails on writing, which tells a dump that was only opened from one that was tried.
    const std::vector<std::vector<std::string>> refused = {
        {"--load", dir}, {"--load", "/dev/zero"}, {"--load", garbage},
        {"--dump", dir}, {"--dump", "/dev/full"}, {"--dump", "/nonexistent/x"},
    };
    for (const auto& r : refused) {
        std::vector<std::string> args = {devsim, "--tcp", "0"};
        args.insert(args.end(), r.begin(), r.end());
        auto run = RunProgram(args, 5000);
        EXPECT_EQ(run.status, 1) << r[0] << " " << r[1];
        // Only standard output is collected here, so the error text does not count. An empty
        // result means that no listener was announced.
        EXPECT_EQ(run.out, "") << "nothing was served: " << r[1];
    }
    std::remove(garbage.c_str());
    std::filesystem::remove_all(dir);
}

// A FIFO with no writer would hold start-up in its open, deaf to the stop signals: it is
// refused at once with the reason. The empty device still loads, as no points at all.
TEST(DevsimProgram, LoadOfAFifoIsRefusedBeforeWaitingOnIt) {
    std::string devsim = testsupport::BuiltProgram("devsim");
    std::string fifo = TempPath("load.fifo");
    ASSERT_EQ(RunProgram({"mkfifo", fifo}, 5000).status, 0);
    // Standard error joins the output, so that the reason can be read.
    auto run =
        RunProgram({"sh", "-c", "exec \"$0\" --tcp 0 --load \"$1\" 2>&1", devsim, fifo}, 5000);
    // The shell replaces itself with devsim through exec, so this status is devsim's own. The
    // paths travel as $0 and $1 and need no quoting inside the command.
    EXPECT_EQ(run.status, 1) << "-1 is a devsim still waiting on the FIFO";
    EXPECT_EQ(run.out, "devsim: " + fifo + ": is not a regular file\n");
    std::remove(fifo.c_str());

    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--load", "/dev/null"}));
    EXPECT_GT(sim.port, 0) << sim.line;
    EXPECT_EQ(sim.Stop(), 0);
}

// Writes one record to each of the 65536 file numbers: the simulator's memory grows with the
// records, not with the files.
TEST(DevsimProgram, RecordsInEveryFileNumberKeepMemoryBounded) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    RawClient c;
    ASSERT_TRUE(c.Connect(sim.port));
    // One exchange before the first measurement, so that the memory for serving a connection is
    // already part of the baseline.
    ASSERT_TRUE(c.Send(Mbap(0, 1, ReadHolding(0, 1))));
    ASSERT_EQ(c.Read(11).size(), 11u);
    const long before = testsupport::ResidentKb(sim.process.pid());
    ASSERT_GT(before, 0);
    // Far below the 20 KB a file that a write allocated whole would cost.
    constexpr long kBoundKb = 64 * 1024;
    // A 28th would make 2 + 28 * 9 = 254 bytes, one more than the 253 a Modbus PDU may have.
    constexpr int kPerRequest = 27;  // 27 sub-requests of 9 bytes fill a PDU
    uint16_t tid = 1;
    // The inner loop advances file. 65536 files take 2427 full requests and a last one with 7
    // sub-requests, so tid stays far within its 16 bits.
    for (uint32_t file = 0; file < 65536; ++tid) {
        // Function 21 writes file records. The second byte is a placeholder for the byte count,
        // known once the sub-requests are in. Each of those names type 6, the file, record 7 and
        // length 1, then the value 0xAB followed by the file's low byte.
        std::vector<uint8_t> pdu = {21, 0};
        for (int i = 0; i < kPerRequest && file < 65536; ++i, ++file)
            for (int b : {6, int(file >> 8), int(file & 0xFF), 0, 7, 0, 1, 0xAB, int(file & 0xFF)})
                pdu.push_back(static_cast<uint8_t>(b));
        // The count leaves out the function code and itself: 243 for a full request, 63 for the
        // last.
        pdu[1] = static_cast<uint8_t>(pdu.size() - 2);
        ASSERT_TRUE(c.Send(Mbap(tid, 1, pdu)));
        // A successful write is answered with a copy of the request, so the reply is as long as
        // what was sent. An exception would be only 9 bytes and fail the size check.
        std::vector<uint8_t> reply = c.Read(7 + pdu.size());
        ASSERT_EQ(reply.size(), 7 + pdu.size()) << "file " << file;
        ASSERT_EQ(reply[7], 21) << "file " << file;
        if (tid % 100 == 0 || file == 65536) {
            long now = testsupport::ResidentKb(sim.process.pid());
            // Whole files of 20 KB would come to about 1.3 GB over all numbers, so the 64 MB bound
            // separates the two ways of storing clearly. Checking every 100 requests stops a
            // runaway early.
            ASSERT_LT(now - before, kBoundKb) << "after file " << file;
        }
    }
    // Reads back the last file's record: file 0xFFFF was given 0xAB and its low byte 0xFF. The
    // loop has already advanced tid, so this transaction number is unused.
    ASSERT_TRUE(c.Send(Mbap(tid, 1, Hex("14 07 06 FFFF 0007 0001"))));
    EXPECT_EQ(ToHex(c.Read(13)), ToHex(Mbap(tid, 1, Hex("14 04 03 06 ABFF"))));
    EXPECT_EQ(sim.Stop(), 0);
}

// SIGTERM with a previous dump in place: whoever reads the dump file while devsim writes it
// sees the previous dump or the new one, whole, and a reader that opened the previous dump
// reads it to its end. No temporary file is left behind.
TEST(DevsimProgram, DumpReplacesThePreviousDumpWhole) {
    std::string load = TempPath("big.txt"), dump = TempPath("big.dump");
    {
        std::ofstream f(load);
        // 131072 points make the dump long enough to write that the reader has a chance to look in
        // the middle. Values run from 1 to 9999; register 65536, for example, gets 65536 % 9999 +
        // 1 = 5543.
        for (int kind : {3, 4})
            for (int n = 1; n <= 65536; ++n)
                f << kind << "x:" << n << "=" << (n % 9999 + 1) << "\n";
    }
    const std::string previous = "4x:1=1\n";
    std::ofstream(dump) << previous;
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--load", load, "--dump", dump}));
    // Opened before the stop and read after it: if the new dump takes the file's place under the
    // same name, this stream still reads the old file.
    std::ifstream held(dump);
    std::atomic<bool> done{false};
    std::set<std::string> seen;
    // Reads the dump over and over while the simulator stops. The set keeps distinct contents
    // only, and the limit of 16 bounds memory if many partial states turn up. The main thread
    // touches seen only after join.
    std::thread reader([&] {
        while (!done && seen.size() < 16)
            seen.insert(ReadAll(dump));
    });
    // An EXPECT, not an ASSERT: returning from here with the thread unjoined would end the whole
    // test program.
    EXPECT_EQ(sim.Stop(), 0);
    done = true;
    reader.join();
    std::string written = ReadAll(dump);
    // The text spans the end of the input registers and the start of the holding registers, so
    // both blocks must be there and in this order.
    EXPECT_TRUE(Contains(written, "\n3x:65536=5543\n4x:1=2\n")) << written.size();
    std::stringstream old;
    old << held.rdbuf();
    EXPECT_TRUE(old.str() == previous)
        << "the previous dump was rewritten in place: " << old.str().size() << " bytes";
    // A truncated file, or one missing for a moment and read as empty, matches neither text and
    // fails here.
    for (const std::string& s : seen)
        EXPECT_TRUE(s == previous || s == written) << "a dump of " << s.size() << " bytes";
    EXPECT_FALSE(std::filesystem::exists(dump + ".tmp"));
    std::remove(load.c_str());
    std::remove(dump.c_str());
}

TEST(DevsimProgram, MalformedFramesDoNotStopTheServer) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    RawClient a;
    ASSERT_TRUE(a.Connect(sim.port));
    // Another protocol identifier is skipped; the frame behind it is answered.
    ASSERT_TRUE(a.Send(Hex("0001 0001 0006 01 03 0000 0001  0002 0000 0006 01 03 0000 0001")));
    EXPECT_EQ(ToHex(a.Read(7)), ToHex(Hex("0002 0000 0005 01")));
    // Takes the rest of the reply off the connection, so that none of it is left in front of the
    // close expected next.
    EXPECT_EQ(a.Read(4).size(), 4u);
    // A length no frame can have ends the connection ...
    ASSERT_TRUE(a.Send(Hex("0003 0000 FFFF 01 03")));
    EXPECT_TRUE(a.SeesClose());
    // ... and the next client is served as before.
    RawClient b;
    ASSERT_TRUE(b.Connect(sim.port));
    ASSERT_TRUE(b.Send(Mbap(4, 1, ReadHolding(8187, 1))));
    EXPECT_EQ(ToHex(b.Read(11)), ToHex(Hex("0004 0000 0005 01 03 02 9990")));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(DevsimFaults, DelayHoldsEveryReplyBack) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--delay", "300"}));
    RawClient c;
    ASSERT_TRUE(c.Connect(sim.port));
    // The clock starts before the request is sent, so the measured time covers the whole hold.
    // Only the lower bound is checked, as a busy machine may take longer.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.Send(Mbap(1, 1, ReadHolding(8187, 1))));
    EXPECT_EQ(ToHex(c.Read(11)), ToHex(Hex("0001 0000 0005 01 03 02 9990")));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(DevsimFaults, DropEverySecondReplySkipsItsTransaction) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--drop-every", "2"}));
    RawClient c;
    ASSERT_TRUE(c.Connect(sim.port));
    ASSERT_TRUE(c.Send(Mbap(1, 1, ReadHolding(0, 1))));
    EXPECT_EQ(ToHex(c.Read(7)), ToHex(Hex("0001 0000 0005 01")));
    EXPECT_EQ(c.Read(4).size(), 4u);
    // Requests 2 and 3 go out together: the first reply that comes back is that of 3.
    std::vector<uint8_t> two = Mbap(2, 1, ReadHolding(0, 1)), three = Mbap(3, 1, ReadHolding(0, 1));
    // Joined into one buffer so that request 3 is already under way when reply 2 is dropped. Had
    // it not been dropped, the next header would carry 0002.
    two.insert(two.end(), three.begin(), three.end());
    ASSERT_TRUE(c.Send(two));
    EXPECT_EQ(ToHex(c.Read(7)), ToHex(Hex("0003 0000 0005 01")));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(DevsimFaults, CorruptEverySecondReplyFailsItsCrc) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--rtu-tcp", "0", "--corrupt-every", "2"}));
    RawClient c;
    ASSERT_TRUE(c.Connect(sim.port));
    std::vector<uint8_t> rq = Hex("01 03 0000 0001");
    uint16_t crc = wire_checks::Crc16(rq.data(), rq.size());
    rq.push_back(static_cast<uint8_t>(crc));
    rq.push_back(static_cast<uint8_t>(crc >> 8));
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(c.Send(rq));
        std::vector<uint8_t> reply = c.Read(7);
        ASSERT_EQ(reply.size(), 7u) << i;
        // Replies 1 and 3 must check out and 2 and 4 must fail. A corrupted reply keeps its 7
        // bytes, so the damage shows in the CRC and not in the length.
        EXPECT_EQ(wire_checks::Crc16(reply.data(), reply.size()) == 0, i % 2 == 1) << i;
    }
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(DevsimFaults, ExceptionRangesAnswerOnlyTheirAddresses) {
    Devsim sim;
    // The option counts registers from 1, while ReadHolding takes the address on the wire, one
    // lower. A range and a single register are both accepted.
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--exception", "100-109=6", "--exception", "200=3"}));
    RawClient c;
    ASSERT_TRUE(c.Connect(sim.port));
    ASSERT_TRUE(c.Send(Mbap(1, 1, ReadHolding(104, 1))));  // register 105
    // 0x83 is function 3 with the high bit set, the mark of an exception, and the byte after it is
    // the configured code.
    EXPECT_EQ(ToHex(c.Read(9)), ToHex(Hex("0001 0000 0003 01 83 06")));
    // The ten registers end just below the range at 99 and the write below goes just past it at
    // 110, so both edges are tested. The full reply is 7 + 2 + 20 = 29 bytes.
    ASSERT_TRUE(c.Send(Mbap(2, 1, ReadHolding(89, 10))));  // registers 90..99
    std::vector<uint8_t> ok = c.Read(29);
    ASSERT_EQ(ok.size(), 29u);
    EXPECT_EQ(ok[7], 3);
    ASSERT_TRUE(c.Send(Mbap(3, 1, Hex("06 006D 0001"))));  // register 110
    EXPECT_EQ(ToHex(c.Read(12)), ToHex(Hex("0003 0000 0006 01 06 006D 0001")));
    // Only the second register is in a range, yet the request as a whole is refused and no value
    // for 199 comes back.
    ASSERT_TRUE(c.Send(Mbap(4, 1, ReadHolding(198, 2))));  // registers 199..200
    EXPECT_EQ(ToHex(c.Read(9)), ToHex(Hex("0004 0000 0003 01 83 03")));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(DevsimFaults, CloseAfterEndsTheConnectionAfterItsRequests) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--close-after", "3"}));
    // The second round shows that requests are counted per connection: a new client gets its own
    // three answers, the third of them still delivered before the close.
    for (int round = 0; round < 2; ++round) {
        RawClient c;
        ASSERT_TRUE(c.Connect(sim.port));
        for (uint16_t t = 1; t <= 3; ++t) {
            ASSERT_TRUE(c.Send(Mbap(t, 1, ReadHolding(0, 1))));
            EXPECT_EQ(c.Read(11).size(), 11u) << round << " " << t;
        }
        EXPECT_TRUE(c.SeesClose()) << round;
    }
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
