// Throughput of the link library and of the simulator against libmodbus, in one run:
//   client: the link library's Read4X of 20 registers against a libmodbus client loop, both
//           reading from the same libmodbus server;
//   server: devsim against a libmodbus server, both read by the same libmodbus client loop;
//   traced: the link library's Read4X while a trace writes every frame as a line to the null
//           device (KESTRL --trace=/dev/null), beside the same reads with no listener.
// Rounds alternate the contenders so machine load weighs on all alike. Prints requests per
// second, client CPU time per request, and the ratios (median of the per-round ratios with
// their spread).
#include <modbus/modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fieldbus/link.h"
#include "fieldbus/link_tap.h"
#include "fieldbus/trace_file.h"
#include "peer_process.h"
#include "round_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRegisters = 20;

struct Result {
    double rate = 0;       // requests per second
    double cpuMicros = 0;  // client CPU time per request
};

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

template <typename Read>
Result Loop(double duration, Read read) {
    long done = 0;
    auto start = Clock::now();
    std::clock_t cpu = std::clock();
    while (Seconds(start) < duration) {
        for (int i = 0; i < 100; ++i)
            if (read((done + i) % 9000 + 1)) ++done;
    }
    Result r;
    r.rate = done / Seconds(start);
    r.cpuMicros = done ? 1e6 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC / done : 0;
    return r;
}

Result LibmodbusClient(int port, double duration) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0) return {};
    uint16_t regs[kRegisters];
    Result r = Loop(duration, [&](long reg) {
        return modbus_read_registers(ctx, static_cast<int>(reg - 1), kRegisters, regs) ==
               kRegisters;
    });
    modbus_close(ctx);
    modbus_free(ctx);
    return r;
}

Result LinkClient(int port, double duration) {
    fieldbus::LinkHandle* h = fieldbus::OpenModbusTCP("127.0.0.1", static_cast<unsigned>(port), 1);
    if (!h) return {};
    uint16_t regs[kRegisters];
    Result r = Loop(duration, [&](long reg) {
        return fieldbus::Read4X(h, static_cast<unsigned>(reg), kRegisters, regs) != 0;
    });
    fieldbus::CloseLink(h);
    return r;
}

Result TracedLinkClient(int port, double duration) {
    fieldbus::TraceFile trace;
    std::string error;
    if (!trace.open("/dev/null", &error)) return {};
    fieldbus::LinkTrafficTap().attach(&trace);
    Result r = LinkClient(port, duration);
    fieldbus::LinkTrafficTap().detach(&trace);
    return r;
}

int PortOf(const std::string& line) {
    size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
}

}  // namespace

int main(int argc, char** argv) {
    const double duration = argc > 1 ? std::atof(argv[1]) : 1.5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    int libPort = testsupport::FreeTcpPort();
    testsupport::PeerProcess libServer, devsim;
    if (!libServer.Start({BENCH_SERVER, std::to_string(libPort)}) ||
        !libServer.WaitForLine("ready", 5000) || !testsupport::WaitTcpPort(libPort, 5000)) {
        std::fprintf(stderr, "libmodbus server did not start\n");
        return 1;
    }
    std::string line;
    if (!devsim.Start({DEVSIM, "--tcp", "0"}) || !devsim.ReadLine(&line, 5000)) {
        std::fprintf(stderr, "devsim did not start\n");
        return 1;
    }
    int devsimPort = PortOf(line);

    // Each round runs the four once, starting with another each time; a ratio is taken within
    // its round, and the median over the rounds is reported with its spread.
    constexpr int kContenders = 4;
    std::vector<double> rate[kContenders], cpu[kContenders], ratio[kContenders], traced;
    for (int round = 0; round < rounds; ++round) {
        Result got[kContenders];
        for (int k = 0; k < kContenders; ++k) {
            int i = (round + k) % kContenders;
            got[i] = i == 0   ? LibmodbusClient(libPort, duration)
                     : i == 1 ? LinkClient(libPort, duration)
                     : i == 2 ? LibmodbusClient(devsimPort, duration)
                              : TracedLinkClient(libPort, duration);
        }
        if (got[1].rate > 0) traced.push_back(got[3].rate / got[1].rate);
        for (int i = 0; i < kContenders; ++i) {
            rate[i].push_back(got[i].rate);
            cpu[i].push_back(got[i].cpuMicros);
            if (got[0].rate > 0) ratio[i].push_back(got[i].rate / got[0].rate);
        }
    }
    std::printf(
        "Reads of %d holding registers over Modbus TCP on 127.0.0.1, %d alternating rounds of "
        "%.1f s;\nmedian (lowest-highest) over rounds\n\n",
        kRegisters, rounds, duration);
    std::printf("%-44s %10s %22s %16s\n", "client -> server", "req/s", "ratio to libmodbus",
                "client CPU/req");
    const char* labels[kContenders] = {
        "libmodbus client -> libmodbus server", "link library Read4X -> libmodbus server",
        "libmodbus client -> devsim", "link library Read4X, traced -> libmodbus"};
    for (int i = 0; i < kContenders; ++i)
        std::printf("%-44s %10.0f %22s %13.1f us\n", labels[i], bench::SpreadOf(rate[i]).median,
                    bench::Format(bench::SpreadOf(ratio[i])).c_str(),
                    bench::SpreadOf(cpu[i]).median);
    std::printf("\nlink library traced / untraced: %s\n",
                bench::Format(bench::SpreadOf(traced)).c_str());
    return 0;
}
