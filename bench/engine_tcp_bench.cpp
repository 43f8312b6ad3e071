// Holding-register reads of 20 registers per second against one local libmodbus server:
// a libmodbus client loop, and ModBusTCP with 1 and with 8 requests in flight, the caller
// waiting through the connection's waitAny(); with 1 in flight also with the loan asked for
// first (beginReading, as the polling thread does) and with the caller waiting on each
// request's event itself. The runs are interleaved in rounds, so that other load on the
// machine weighs on all contenders alike. Prints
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

// How an engine contender waits for its replies.
enum class WaitBy { kWaitAny, kLoan, kEvent };

double engineLoop(int port, int inFlight, WaitBy waitBy, double duration) {
    engine::ModBusTCP link("127.0.0.1", static_cast<uint16_t>(port));
    if (!link.isOpen()) return 0;
    link.setMaxAsyncReads(inFlight);
    const bool reading = waitBy == WaitBy::kLoan && link.beginReading();
    if (waitBy == WaitBy::kLoan && !reading) return 0;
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
            platform::Event* const event = &s->event;
            if (waitBy == WaitBy::kEvent)
                s->event.Wait();
            else
                link.waitAny(&event, 1, -1);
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
    if (reading) link.endReading();
    if (failed) std::fprintf(stderr, "%ld requests failed\n", failed);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const double duration = argc > 1 ? std::atof(argv[1]) : 1.5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    // Which runs to make, for profiling one of them: "lib", "x1", "x1r", "x1e", "x8" or all by
    // default.
    const std::string only = argc > 3 ? argv[3] : "";
    auto wanted = [&](const char* name) { return only.empty() || only == name; };
    const int port = testsupport::FreeTcpPort();
    testsupport::PeerProcess server;
    if (!server.Start({BENCH_SERVER, std::to_string(port)}) || !server.WaitForLine("ready", 5000) ||
        !testsupport::WaitTcpPort(port, 5000)) {
        std::fprintf(stderr, "the libmodbus server did not start\n");
        return 1;
    }
    // Each round runs every contender once, starting with another each time; a ratio is taken
    // within its round, and the median over the rounds is reported with its spread.
    constexpr int kContenders = 5;
    struct Contender {
        const char* name;
        const char* label;
        int inFlight;  // 0: the libmodbus loop
        WaitBy waitBy;
    } contenders[kContenders] = {
        {"lib", "libmodbus client loop", 0, WaitBy::kWaitAny},
        {"x1", "ModBusTCP, 1 in flight", 1, WaitBy::kWaitAny},
        {"x1r", "  the loan asked for", 1, WaitBy::kLoan},
        {"x1e", "  waiting on the event", 1, WaitBy::kEvent},
        {"x8", "ModBusTCP, 8 in flight", 8, WaitBy::kWaitAny},
    };
    std::vector<double> ratio[kContenders], cpu[kContenders], rate[kContenders];
    for (int r = 0; r < rounds; ++r) {
        double rates[kContenders] = {};
        for (int k = 0; k < kContenders; ++k) {
            const int i = (r + k) % kContenders;
            const Contender& c = contenders[i];
            if (!wanted(c.name)) continue;
            rates[i] = c.inFlight == 0 ? libmodbusLoop(port, duration)
                                       : engineLoop(port, c.inFlight, c.waitBy, duration);
            cpu[i].push_back(lastCpuPerRequest);
        }
        for (int i = 0; i < kContenders; ++i) {
            rate[i].push_back(rates[i]);
            if (rates[0] > 0) ratio[i].push_back(rates[i] / rates[0]);
        }
    }
    server.Stop();
    if (!only.empty()) {
        for (int i = 0; i < kContenders; ++i)
            if (wanted(contenders[i].name))
                std::printf("%s: %.0f req/s, %.1f us CPU/req\n", contenders[i].label,
                            bench::SpreadOf(rate[i]).median, bench::SpreadOf(cpu[i]).median);
        return 0;
    }
    if (bench::SpreadOf(rate[0]).median <= 0) return 1;
    std::printf("%d alternating rounds of %.1f s; median (lowest-highest) over rounds\n", rounds,
                duration);
    std::printf("%-26s %10s %22s %16s\n", "client", "req/s", "ratio to libmodbus",
                "client CPU/req");
    for (int i = 0; i < kContenders; ++i)
        std::printf(
            "%-26s %10.0f %22s %13.1f us\n", contenders[i].label, bench::SpreadOf(rate[i]).median,
            bench::Format(bench::SpreadOf(ratio[i])).c_str(), bench::SpreadOf(cpu[i]).median);
    return 0;
}
