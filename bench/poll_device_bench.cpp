// Registers per second refreshed from the simulator over Modbus TCP: pollDevice keeping a display
// range of 1000 holding registers fresh with no pause between cycles, with 1 and with 8 requests
// in flight, against a libmodbus client loop reading the same 1000 registers in blocks of 100.
// The runs alternate in rounds, each round starting with another; every ratio is taken within
// its round and reported as the median over the rounds with its spread, beside the client CPU
// time per refresh of the 1000 registers.
// Usage: poll_device_bench [SECONDS_PER_RUN] [ROUNDS]   (defaults 1.5 and 7)
#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "desktop/engine/modbus_tcp.h"
#include "desktop/engine/poll_device.h"
#include "peer_process.h"
#include "round_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRegisters = 1000;
constexpr int kBlock = 100;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Client CPU time (all threads of this process) per refresh of the 1000 registers, in
// microseconds, of the last run.
double lastCpuPerRefresh = 0;

double cpuPerRefresh(std::clock_t since, long registers) {
    return registers ? 1e6 * static_cast<double>(std::clock() - since) / CLOCKS_PER_SEC /
                           (static_cast<double>(registers) / kRegisters)
                     : 0;
}

double libmodbusLoop(int port, double duration) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0) return 0;
    uint16_t regs[kBlock];
    long registers = 0;
    auto start = Clock::now();
    std::clock_t cpu = std::clock();
    while (seconds(start) < duration) {
        for (int first = 0; first < kRegisters; first += kBlock)
            if (modbus_read_registers(ctx, first, kBlock, regs) == kBlock) registers += kBlock;
    }
    double rate = registers / seconds(start);
    lastCpuPerRefresh = cpuPerRefresh(cpu, registers);
    modbus_close(ctx);
    modbus_free(ctx);
    return rate;
}

// Passes everything to the connection and counts the registers that reads delivered.
class Counting : public engine::PLCConnection {
  public:
    explicit Counting(engine::ModBusTCP& link) : link_(link) {}
    engine::RequestHandle readHoldingRegisters(int32_t timeout, const engine::RouteEntry* route,
                                               int32_t count, int32_t first, uint16_t* destination,
                                               engine::EventHandle event) override {
        return link_.readHoldingRegisters(timeout, route, count, first, destination, event);
    }
    int32_t collect(engine::RequestHandle handle, int32_t* status,
                    engine::RouteEntry* route) override {
        int32_t n = link_.collect(handle, status, route);
        if (n > 0 && *status == 0) registers += n;
        return n;
    }
    const char* statusText(int32_t code) override { return link_.statusText(code); }
    void holdSends(bool hold) override { link_.holdSends(hold); }
    std::atomic<long> registers{0};

  private:
    engine::ModBusTCP& link_;
};

double pollerRun(int port, int inFlight, double duration) {
    engine::ModBusTCP link("127.0.0.1", static_cast<uint16_t>(port));
    if (!link.isOpen()) return 0;
    link.setMaxAsyncReads(inFlight);
    Counting counting(link);
    engine::DeviceContext* context = engine::newDeviceContext();
    context->connection = &counting;
    context->polling = true;
    context->kind = engine::kKindHolding;
    context->visibleRows = kRegisters;
    context->first = 0;
    context->route[0] = 1;
    context->route[1] = -1;
    context->timeout = 3000;
    context->readInterval = 0;
    std::thread poller = engine::startPolling(context);
    auto start = Clock::now();
    std::clock_t cpu = std::clock();
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    const long registers = counting.registers.load();
    double rate = registers / seconds(start);
    lastCpuPerRefresh = cpuPerRefresh(cpu, registers);
    engine::requestStop(context);
    poller.join();
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const double duration = argc > 1 ? std::atof(argv[1]) : 1.5;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    testsupport::PeerProcess sim;
    std::string line;
    if (!sim.Start({DEVSIM, "--tcp", "127.0.0.1:0"}) || !sim.ReadLine(&line, 5000)) {
        std::fprintf(stderr, "devsim did not start\n");
        return 1;
    }
    const int port = std::atoi(line.c_str() + line.rfind(':') + 1);
    std::vector<double> ratio[3], cpu[3], rate[3];
    for (int r = 0; r < rounds; ++r) {
        double rates[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const int i = (r + k) % 3;
            rates[i] =
                i == 0 ? libmodbusLoop(port, duration) : pollerRun(port, i == 1 ? 1 : 8, duration);
            cpu[i].push_back(lastCpuPerRefresh);
        }
        for (int i = 0; i < 3; ++i) {
            rate[i].push_back(rates[i]);
            if (rates[0] > 0) ratio[i].push_back(rates[i] / rates[0]);
        }
    }
    sim.Stop();
    if (bench::SpreadOf(rate[0]).median <= 0) return 1;
    std::printf("%d alternating rounds of %.1f s; median (lowest-highest) over rounds\n", rounds,
                duration);
    std::printf("%-34s %12s %22s %18s\n", "client", "registers/s", "ratio to libmodbus",
                "CPU per refresh");
    const char* labels[3] = {"libmodbus loop, blocks of 100", "pollDevice, 1 in flight",
                             "pollDevice, 8 in flight"};
    for (int i = 0; i < 3; ++i)
        std::printf("%-34s %12.0f %22s %15.0f us\n", labels[i], bench::SpreadOf(rate[i]).median,
                    bench::Format(bench::SpreadOf(ratio[i])).c_str(),
                    bench::SpreadOf(cpu[i]).median);
    return 0;
}
