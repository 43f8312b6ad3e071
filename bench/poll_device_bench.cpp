// Registers per second refreshed from the simulator over Modbus TCP: pollDevice keeping a display
// range of 1000 holding registers fresh with no pause between cycles, against a libmodbus client
// loop reading the same 1000 registers in blocks of 100. The runs are interleaved and each one's
// best round is kept, so that other load on the machine weighs on both alike.
#include <modbus/modbus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "desktop/engine/modbus_tcp.h"
#include "desktop/engine/poll_device.h"
#include "peer_process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRegisters = 1000;
constexpr int kBlock = 100;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double libmodbusLoop(int port, double duration) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0) return 0;
    uint16_t regs[kBlock];
    long registers = 0;
    auto start = Clock::now();
    while (seconds(start) < duration) {
        for (int first = 0; first < kRegisters; first += kBlock)
            if (modbus_read_registers(ctx, first, kBlock, regs) == kBlock) registers += kBlock;
    }
    double rate = registers / seconds(start);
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
    std::atomic<long> registers{0};

  private:
    engine::ModBusTCP& link_;
};

double pollerRun(int port, double duration) {
    engine::ModBusTCP link("127.0.0.1", static_cast<uint16_t>(port));
    if (!link.isOpen()) return 0;
    link.setMaxAsyncReads(8);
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
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    double rate = counting.registers.load() / seconds(start);
    engine::requestStop(context);
    poller.join();
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const double duration = argc > 1 ? std::atof(argv[1]) : 1.5;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    testsupport::PeerProcess sim;
    std::string line;
    if (!sim.Start({DEVSIM, "--tcp", "127.0.0.1:0"}) || !sim.ReadLine(&line, 5000)) {
        std::fprintf(stderr, "devsim did not start\n");
        return 1;
    }
    const int port = std::atoi(line.c_str() + line.rfind(':') + 1);
    double best[2] = {0, 0};
    for (int r = 0; r < rounds; ++r) {
        double lib = libmodbusLoop(port, duration);
        double poll = pollerRun(port, duration);
        best[0] = std::max(best[0], lib);
        best[1] = std::max(best[1], poll);
        std::printf("round %d: libmodbus %.0f  pollDevice %.0f registers/s\n", r + 1, lib, poll);
    }
    sim.Stop();
    if (best[0] <= 0) return 1;
    std::printf("libmodbus loop, blocks of 100   %10.0f registers/s\n", best[0]);
    std::printf("pollDevice, 1000 registers      %10.0f registers/s  ratio %.2f\n", best[1],
                best[1] / best[0]);
    return 0;
}
