// TslTool's frame with device windows (eight unless told), each with a register editor polling 100
// holding registers from devsim over Modbus TCP: the CPU share and peak resident memory of the
// process that runs the frame, over a measured period after the windows have connected. The frame,
// windows, editors and polling threads are the program's own (desktop_ui); only main() differs.
// Run it on a real X server (scripts/bench.sh starts it under xvfb-run).
// Usage: tsltool_windows_bench [SECONDS] [WINDOWS]   (defaults 10 and 8)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMdiArea>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/ui/connection_pool.h"
#include "desktop/ui/connection_settings.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "devsim_process.h"

namespace {

constexpr int kRegisters = 100;

// Runs the event loop for a while, as the program's own loop would between user actions.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::string peakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int windowCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    // A settings file of its own: the run must not touch the user's recent connections.
    const std::string settings =
        "/tmp/tsltool_bench_" + std::to_string(QCoreApplication::applicationPid()) + ".ini";
    qputenv("TSLTOOL_SETTINGS", QByteArray::fromStdString(settings));
    QApplication app(argc, argv);

    testsupport::DevsimProcess sim;
    if (!sim.Start({"--tcp", "0"}) || sim.port <= 0) {
        std::fprintf(stderr, "devsim did not start\n");
        return 1;
    }
    int status = 0;
    {
        tsltool::mainWndClass frame;
        frame.resize(1280, 900);
        frame.show();
        std::vector<tsltool::deviceWndClass*> windows;
        for (int i = 0; i < windowCount; ++i) {
            tsltool::ConnectionSettings record = tsltool::DefaultSettings();
            tsltool::SetText(&record.host, "127.0.0.1");
            record.tcpPort = static_cast<uint16_t>(sim.port);
            record.editorRoute[0] = 1;
            record.editorRoute[1] = -1;
            record.startRegister = i * kRegisters;
            record.readCount = kRegisters;
            record.autoConnect = 1;
            windows.push_back(frame.openDeviceWindow(record, true));
        }
        frame.mdiArea()->tileSubWindows();
        runFor(1000);
        int connected = 0;
        for (tsltool::deviceWndClass* w : windows)
            connected += w->connected() ? 1 : 0;
        // Every window must have read its whole range before the measurement counts.
        QElapsedTimer wait;
        wait.start();
        auto allRead = [&] {
            for (tsltool::deviceWndClass* w : windows) {
                engine::DeviceContext* c = w->context();
                std::lock_guard<std::mutex> hold(c->lock);
                const int first = c->first;
                if (!c->fresh[first] || !c->fresh[first + kRegisters - 1]) return false;
            }
            return true;
        };
        while (!allRead() && wait.elapsed() < 10000)
            runFor(100);
        if (connected != windowCount || !allRead()) {
            std::fprintf(stderr, "only %d of %d windows connected and polling\n", connected,
                         windowCount);
            status = 1;
        } else {
            const std::clock_t cpu0 = std::clock();
            QElapsedTimer wall;
            wall.start();
            runFor(static_cast<int>(seconds * 1000));
            const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
            const double elapsed = wall.elapsed() / 1000.0;
            std::printf(
                "%d windows, %d holding registers each, over %.1f s: CPU %.1f%% of one "
                "core (aim < 5%% for 8, < 10%% for 31), peak resident memory%s (aim < 100 MB)\n",
                windowCount, kRegisters, elapsed, 100.0 * cpu / elapsed, peakResident().c_str());
        }
    }
    tsltool::ConnectionPool::instance().sweep();
    sim.Stop();
    std::remove(settings.c_str());
    return status;
}
