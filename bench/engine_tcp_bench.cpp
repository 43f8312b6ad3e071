// Holding-register reads of 20 registers per second against one local libmodbus server:
// a libmodbus client loop, and ModBusTCP with 1 and with 8 requests in flight. The runs are
// interleaved in rounds, so that other load on the machine weighs on all three alike. Prints
// requests per second, the ratios to libmodbus (median of the per-round ratios with their
// spread) and client CPU time per request.
#include <modbus/modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "desktop/engine/modbus_tcp.h"
#include "peer_process.h"
#include "round_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRegisters = 20;
const engine::RouteEntry kRoute[engine::kRouteEntries] = {1, -1};

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Client CPU time (all threads of this process) per request, in microseconds, of the last run:
// steadier than the rates on a machine shared with other work.
double lastCpuPerRequest = 0;

double cpuPerRequest(std::clock_t since, long requests) {
    return requests ? 1e6 * static_cast<double>(std::clock() - since) / CLOCKS_PER_SEC / requests
                    : 0;
}

double libmodbusLoop(int port, double duration) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0) return 0;
    uint16_t regs[kRegisters];
    long done = 0;
    auto start = Clock::now();
    std::clock_t cpu = std::clock();
    while (seconds(start) < duration) {
        for (int i = 0; i < 100; ++i)
            if (modbus_read_registers(ctx, (done + i) % 9000, kRegisters, regs) == kRegisters)
                ++done;
    }
    double rate = done / seconds(start);
    lastCpuPerRequest = cpuPerRequest(cpu, done);
    modbus_close(ctx);
    modbus_free(ctx);
    return rate;
}

double engineLoop(int port, int inFlight, double duration) {
    engine::ModBusTCP link("127.0.0.1", static_cast<uint16_t>(port));
    if (!link.isOpen()) return 0;
    link.setMaxAsyncReads(inFlight);
    struct Slot {
        platform::Event event{platform::Event::kManual};
        uint16_t regs[kRegisters];
        engine::RequestHandle handle = 0;
    };
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < inFlight; ++i)
        slots.push_back(std::make_unique<Slot>());
    long issued = 0, done = 0, failed = 0;
    auto issue = [&](Slot& s) {
        s.event.Reset();
        s.handle =
            link.readHoldingRegisters(3000, kRoute, kRegisters, issued % 9000, s.regs, &s.event);
        ++issued;
    };
    auto start = Clock::now();
    std::clock_t cpu = std::clock();
    for (auto& s : slots)
        issue(*s);
    bool running = true;
    while (running || done + failed < issued) {
        running = running && seconds(start) < duration;
        for (auto& s : slots) {
            if (s->handle == 0) continue;
            s->event.Wait();
            int32_t status = -1;
            if (link.collect(s->handle, &status, nullptr) == kRegisters)
                ++done;
            else
                ++failed;
            s->handle = 0;
            if (running) issue(*s);
        }
    }
    double rate = done / seconds(start);
    lastCpuPerRequest = cpuPerRequest(cpu, done);
    if (failed) std::fprintf(stderr, "%ld requests failed\n", failed);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const double duration = argc > 1 ? std::atof(argv[1]) : 1.5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    // Which runs to make, for profiling one of them: "lib", "x1", "x8" or all three by default.
    const std::string only = argc > 3 ? argv[3] : "";
    auto wanted = [&](const char* name) { return only.empty() || only == name; };
    const int port = testsupport::FreeTcpPort();
    testsupport::PeerProcess server;
    if (!server.Start({BENCH_SERVER, std::to_string(port)}) || !server.WaitForLine("ready", 5000) ||
        !testsupport::WaitTcpPort(port, 5000)) {
        std::fprintf(stderr, "the libmodbus server did not start\n");
        return 1;
    }
    // Each round runs the three once, starting with another each time; a ratio is taken within
    // its round, and the median over the rounds is reported with its spread.
    std::vector<double> ratio[3], cpu[3], rate[3];
    const char* names[3] = {"lib", "x1", "x8"};
    for (int r = 0; r < rounds; ++r) {
        double rates[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            int i = (r + k) % 3;
            if (!wanted(names[i])) continue;
            rates[i] =
                i == 0 ? libmodbusLoop(port, duration) : engineLoop(port, i == 1 ? 1 : 8, duration);
            cpu[i].push_back(lastCpuPerRequest);
        }
        for (int i = 0; i < 3; ++i) {
            rate[i].push_back(rates[i]);
            if (rates[0] > 0) ratio[i].push_back(rates[i] / rates[0]);
        }
    }
    server.Stop();
    if (rate[0].empty() || bench::SpreadOf(rate[0]).median <= 0) return only.empty() ? 1 : 0;
    std::printf("%d alternating rounds of %.1f s; median (lowest-highest) over rounds\n", rounds,
                duration);
    std::printf("%-26s %10s %22s %16s\n", "client", "req/s", "ratio to libmodbus",
                "client CPU/req");
    const char* labels[3] = {"libmodbus client loop", "ModBusTCP, 1 in flight",
                             "ModBusTCP, 8 in flight"};
    for (int i = 0; i < 3; ++i)
        std::printf("%-26s %10.0f %22s %13.1f us\n", labels[i], bench::SpreadOf(rate[i]).median,
                    bench::Format(bench::SpreadOf(ratio[i])).c_str(),
                    bench::SpreadOf(cpu[i]).median);
    return 0;
}
