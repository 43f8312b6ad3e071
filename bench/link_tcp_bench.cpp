// Throughput of the link library and of the simulator against libmodbus, in one run:
//   client: the link library's Read4X of 20 registers against a libmodbus client loop, both
//           reading from the same libmodbus server;
//   server: devsim against a libmodbus server, both read by the same libmodbus client loop.
// Rounds alternate the contenders so machine load weighs on all alike; each keeps its best
// round. Prints requests per second, client CPU time per request, and the ratios.
#include <modbus/modbus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fieldbus/link.h"
#include "peer_process.h"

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

void Keep(Result* best, Result r) {
    if (r.rate > best->rate) *best = r;
}

int PortOf(const std::string& line) {
    size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
}

}  // namespace

int main(int argc, char** argv) {
    const double duration = argc > 1 ? std::atof(argv[1]) : 1.5;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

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

    Result libmodbus, link, libmodbusOnDevsim;
    for (int round = 0; round < rounds; ++round) {
        Keep(&libmodbus, LibmodbusClient(libPort, duration));
        Keep(&link, LinkClient(libPort, duration));
        Keep(&libmodbusOnDevsim, LibmodbusClient(devsimPort, duration));
    }
    std::printf(
        "Reads of %d holding registers over Modbus TCP on 127.0.0.1, best of %d rounds "
        "of %.1f s\n\n",
        kRegisters, rounds, duration);
    std::printf("%-44s %10s %14s %8s\n", "client -> server", "req/s", "client CPU/req", "ratio");
    std::printf("%-44s %10.0f %12.1f us %8.2f\n", "libmodbus client -> libmodbus server",
                libmodbus.rate, libmodbus.cpuMicros, 1.0);
    std::printf("%-44s %10.0f %12.1f us %8.2f\n", "link library Read4X -> libmodbus server",
                link.rate, link.cpuMicros, libmodbus.rate ? link.rate / libmodbus.rate : 0);
    std::printf("%-44s %10.0f %12.1f us %8.2f\n", "libmodbus client -> devsim",
                libmodbusOnDevsim.rate, libmodbusOnDevsim.cpuMicros,
                libmodbus.rate ? libmodbusOnDevsim.rate / libmodbus.rate : 0);
    return 0;
}
