// Reads of 20 holding registers over Modbus RTU on a line that devsim emulates on a pty
// (--line-rate: every byte at the baud rate with start, parity and stop bits, replies 3.5
// characters after the request), at 9600, 19200 and 115200 baud: the link library's Read4X,
// the desktop engine's ModBusRTU and libmodbus's RTU client against the same devsim, each as a
// share of the line's physical limit. Rounds alternate the contenders; each figure is the
// median of the per-round figures with their spread.
#include <modbus/modbus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "desktop/engine/modbus_rtu.h"
#include "fieldbus/link.h"
#include "peer_process.h"
#include "platform/event.h"
#include "round_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRegisters = 20;
// 8 data bits, even parity, one stop bit: 11 bits a character on the wire.
constexpr int kBitsPerChar = 11;
constexpr int kRequestChars = 8;                     // address, function, 4, CRC
constexpr int kReplyChars = 3 + 2 * kRegisters + 2;  // address, function, count, data, CRC
constexpr double kGapChars = 3.5;
const engine::RouteEntry kRoute[engine::kRouteEntries] = {1, -1};
// Every client gives up on a reply after the same time, so that a lost reply costs each alike:
// three polls at 9600 baud.
constexpr int kReplyTimeoutMs = 200;

// Polls a second the line allows: request and reply characters and the two 3.5-character
// gaps that set RTU frames apart.
double PhysicalLimit(int baud) {
    double chars = kRequestChars + kReplyChars + 2 * kGapChars;
    return baud / (chars * kBitsPerChar);
}

struct Result {
    double rate = 0;       // polls a second
    double cpuMicros = 0;  // client CPU time (all threads of this process) per poll
    long failed = 0;
    std::string why;  // what the first failed poll reported
};

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

Result Loop(double duration, const std::function<bool(int)>& poll,
            const std::function<std::string()>& why = nullptr) {
    Result r;
    long done = 0;
    auto start = Clock::now();
    std::clock_t cpu = std::clock();
    double elapsed = 0;
    while ((elapsed = Seconds(start)) < duration) {
        if (poll(static_cast<int>(done % 100))) {
            ++done;
        } else {
            if (!r.failed++ && why) r.why = why();
        }
    }
    elapsed = Seconds(start);
    r.rate = done / elapsed;
    r.cpuMicros = done ? 1e6 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC / done : 0;
    return r;
}

Result LinkClient(const std::string& port, int baud, double duration) {
    fieldbus::LinkHandle* h = fieldbus::OpenModbusRTU(port.c_str(), 1);
    if (!h) return {0, 0, 1, "cannot open " + port};
    // Even parity, one stop bit; the timeout in centiseconds.
    fieldbus::SetPortParams(h, baud, 1, 1, kReplyTimeoutMs / 10, 8);
    uint16_t regs[kRegisters];
    Result r = Loop(
        duration,
        [&](int first) {
            return fieldbus::Read4X(h, static_cast<unsigned>(first + 1), kRegisters, regs) != 0;
        },
        [&] { return std::string(fieldbus::LinkErrorText(h)); });
    fieldbus::CloseLink(h);
    return r;
}

Result EngineClient(const std::string& port, int baud, double duration) {
    engine::ModBusRTU link(port.c_str(), baud, 2, 8, 0);  // even parity, one stop bit
    if (!link.isOpen()) return {0, 0, 1, link.errorText()};
    platform::Event event(platform::Event::kManual);
    uint16_t regs[kRegisters];
    return Loop(duration, [&](int first) {
        event.Reset();
        engine::RequestHandle handle =
            link.readHoldingRegisters(kReplyTimeoutMs, kRoute, kRegisters, first, regs, &event);
        if (handle <= 0) return false;
        event.Wait();
        int32_t status = -1;
        return link.collect(handle, &status, nullptr) == kRegisters;
    });
}

Result LibmodbusClient(const std::string& port, int baud, double duration) {
    modbus_t* ctx = modbus_new_rtu(port.c_str(), baud, 'E', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 ||
        modbus_set_response_timeout(ctx, 0, kReplyTimeoutMs * 1000) != 0 ||
        modbus_connect(ctx) != 0) {
        if (ctx) modbus_free(ctx);
        return {0, 0, 1, "cannot open " + port};
    }
    uint16_t regs[kRegisters];
    Result r = Loop(duration, [&](int first) {
        return modbus_read_registers(ctx, first, kRegisters, regs) == kRegisters;
    });
    modbus_close(ctx);
    modbus_free(ctx);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const double duration = argc > 1 ? std::atof(argv[1]) : 0.8;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const char* names[] = {"link library Read4X", "desktop engine ModBusRTU",
                           "libmodbus RTU client"};
    using Client = Result (*)(const std::string&, int, double);
    const Client clients[] = {LinkClient, EngineClient, LibmodbusClient};
    constexpr int kClients = 3;

    std::printf(
        "Reads of %d holding registers, Modbus RTU on a pty paced by devsim --line-rate (8E1),\n"
        "%d alternating rounds of %.1f s per contender; median (lowest-highest) over rounds\n\n",
        kRegisters, rounds, duration);
    std::printf("%-7s %-26s %9s %8s %20s %18s %16s\n", "baud", "client", "polls/s", "limit",
                "ratio to the limit", "ratio to libmodbus", "client CPU/poll");
    // BENCH_BAUD picks one rate, for looking into one of them.
    std::vector<int> bauds = {9600, 19200, 115200};
    if (const char* one = std::getenv("BENCH_BAUD")) bauds = {std::atoi(one)};
    for (int baud : bauds) {
        testsupport::PeerProcess devsim;
        std::string pty;
        if (!devsim.Start(
                {DEVSIM, "--rtu", "pty", "--baud", std::to_string(baud), "--line-rate"}) ||
            !devsim.ReadLine(&pty, 5000)) {
            std::fprintf(stderr, "devsim did not start\n");
            return 1;
        }
        const double limit = PhysicalLimit(baud);
        std::vector<double> rate[kClients], ratio[kClients], toLib[kClients], cpu[kClients];
        long failed[kClients] = {0, 0, 0};
        std::string why[kClients];
        for (int round = 0; round < rounds; ++round) {
            Result got[kClients];
            // Each round starts with another contender, so none always runs first.
            for (int k = 0; k < kClients; ++k) {
                int i = (round + k) % kClients;
                got[i] = clients[i](pty, baud, duration);
            }
            for (int i = 0; i < kClients; ++i) {
                rate[i].push_back(got[i].rate);
                ratio[i].push_back(got[i].rate / limit);
                cpu[i].push_back(got[i].cpuMicros);
                if (got[2].rate > 0) toLib[i].push_back(got[i].rate / got[2].rate);
                failed[i] += got[i].failed;
                if (why[i].empty()) why[i] = got[i].why;
            }
        }
        devsim.Stop();
        for (int i = 0; i < kClients; ++i) {
            std::printf("%-7d %-26s %9.2f %8.2f %20s %18s %13.0f us", baud, names[i],
                        bench::SpreadOf(rate[i]).median, limit,
                        bench::Format(bench::SpreadOf(ratio[i])).c_str(),
                        i == 2 ? "1" : bench::Format(bench::SpreadOf(toLib[i])).c_str(),
                        bench::SpreadOf(cpu[i]).median);
            if (failed[i]) std::printf("  (%ld failed: %s)", failed[i], why[i].c_str());
            std::printf("\n");
        }
    }
    return 0;
}
