// devsim: plays Modbus and Sy/Max controllers and a Gateway on TCP, serial devices and
// pseudo-terminals.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fieldbus/trace_file.h"
#include "platform/stop_signals.h"
#include "platform/wait.h"
#include "tools/devsim/memory_file.h"
#include "tools/devsim/options.h"
#include "tools/devsim/serial_endpoint.h"
#include "tools/devsim/simulator_trace.h"
#include "tools/devsim/station.h"
#include "tools/devsim/tcp_listener.h"
#include "tools/devsim/tick.h"
#include "version/program_version.h"

using namespace devsim;

// Whatever can fail at start-up is tried before the first thread starts, and each failure prints
// its reason and returns 1. The steps depend on their order, as noted at each.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Options opt;
    std::string error;
    if (!ParseOptions(args, &opt, &error)) {
        std::fprintf(stderr, "devsim: %s (try --help)\n", error.c_str());
        return 1;
    }
    if (opt.help) {
        std::fputs(HelpText(), stdout);
        return 0;
    }
    if (opt.version) {
        std::fputs(version::VersionLine("devsim").c_str(), stdout);
        return 0;
    }
    // Before any thread starts, so that every thread inherits the blocked signals.
    platform::StopSignals signals;
    platform::WakeUp stop;
    if (!signals.ok() || !stop.ok()) {
        std::fprintf(stderr, "devsim: cannot set up signal handling\n");
        return 1;
    }

    // Before anything is served, so that memory is never filled for a dump that cannot be
    // written.
    if (!opt.dump.empty() && !CheckDumpFile(opt.dump, &error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }

    // Before anything is served, so that no frame is missing from the trace.
    static fieldbus::TraceFile trace;
    if (!opt.trace.empty()) {
        if (!trace.open(opt.trace, &error)) {
            std::fprintf(stderr, "devsim: %s\n", error.c_str());
            return 1;
        }
        SimulatorTap().attach(&trace);
    }

    Station station(opt.units, opt.shared, opt.handler);
    station.budget().onFull = [](size_t limit) {
        std::fprintf(stderr,
                     "devsim: 6x records full (%zu stored): writes of new records get "
                     "exception 4\n",
                     limit);
    };
    // Before the load, so that a memory file can override these defaults.
    for (UnitMemory* m : station.Memories())
        InstallFixedRegisters(*m, opt.identity);
    if (!opt.load.empty() && !LoadMemoryFile(opt.load, station, &error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    FaultState faults(opt.faults);
    Ticker ticker(station, opt.tick, stop);
    if (!ticker.Check(&error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }

    // Declared after the station, faults and stop they are handed, and so destroyed before them.
    std::vector<std::unique_ptr<TcpListener>> tcp;
    std::vector<std::unique_ptr<SerialEndpoint>> serial;
    for (const ListenAt& where : opt.listen) {
        if (where.protocol == Protocol::kModbusTcp || where.protocol == Protocol::kRtuOverTcp) {
            auto l =
                std::make_unique<TcpListener>(where.protocol, station, faults, stop, opt.limits);
            // The loop is left with error set, which the test after it turns into the exit.
            // Listeners opened so far are closed by their destructors.
            if (!l->Open(where.address, where.port, &error)) break;
            std::printf("devsim: %s on %s:%u\n", ProtocolName(where.protocol),
                        where.address.c_str(), l->port());
            tcp.push_back(std::move(l));
        } else {
            auto s = std::make_unique<SerialEndpoint>(where.protocol, station, faults, stop,
                                                      opt.symax, opt.lineRate);
            if (!s->Open(where.device, opt.line, &error)) break;
            if (where.device == "pty")
                std::printf("%s\n", s->path().c_str());
            else
                std::printf("devsim: %s on %s\n", ProtocolName(where.protocol), s->path().c_str());
            serial.push_back(std::move(s));
        }
        // Output to a pipe or file is buffered; without the flush a program waiting for the line
        // would not see it while devsim runs.
        std::fflush(stdout);
        // An empty error after the loop has to mean that every listener opened.
        error.clear();
    }
    if (!error.empty()) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    // Started only once all are open, so a failure at the last listener leaves no client half
    // served by the first.
    for (auto& l : tcp)
        l->Start();
    for (auto& s : serial)
        s->Start();
    ticker.Start();

    while (!signals.Wait(-1)) {
    }
    // The signal must come before the joins: the threads watch stop, and a join would otherwise
    // wait for one that was never told to end.
    stop.Signal();
    ticker.Join();
    for (auto& l : tcp)
        l->Join();
    for (auto& s : serial)
        s->Join();

    // After all joins, so that no client or tick changes the memory while it is written.
    if (!opt.dump.empty() && !DumpMemoryFile(opt.dump, station, &error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
