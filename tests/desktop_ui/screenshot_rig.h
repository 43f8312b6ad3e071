// What the screenshot programs of single windows share: the simulator on Modbus TCP with the
// registers of a load file, a connection to it from the pool, and for the register editor a
// device context on unit 1 whose polling thread runs until the end.
#pragma once
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "desktop/engine/device_context.h"
#include "desktop/engine/poll_device.h"
#include "desktop/ui/connection_pool.h"
#include "devsim_process.h"

namespace testsupport {

class ScreenshotRig {
  public:
    // Writes `load` (devsim's --load lines) into a file, starts the simulator on a free port
    // with it and `options`, and connects. False when any of it fails.
    bool connect(const char* load, const std::vector<std::string>& options = {}) {
        const QString path = dir.filePath("load.txt");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(load);
        f.close();
        std::vector<std::string> args{"--tcp", "0", "--load", path.toStdString()};
        args.insert(args.end(), options.begin(), options.end());
        if (!sim.Start(args)) return false;
        tsltool::ConnectionSettings s = tsltool::DefaultSettings();
        s.type = tsltool::kModbusTcp;
        tsltool::SetText(&s.host, "127.0.0.1");
        s.tcpPort = sim.port;
        connection = tsltool::ConnectionPool::instance().acquire(s);
        return connection != nullptr;
    }

    // A device context on unit 1 polling the connection, titled as its device window would be.
    engine::DeviceContext* startPolling() {
        context = engine::newDeviceContext();
        context->connection = connection;
        context->releaseConnection = [](engine::PLCConnection*) {};
        context->route[0] = 1;
        context->route[1] = -1;
        context->polling = true;
        std::snprintf(context->title, sizeof context->title, "Modbus TCP 127.0.0.1:%d", sim.port);
        thread = engine::startPolling(context);
        return context;
    }

    // Ends the polling and gives the connection back; the windows on it must be gone first.
    void finish() {
        if (context != nullptr) {
            engine::requestStop(context);
            thread.join();
            context = nullptr;  // the thread freed it
        }
        if (connection != nullptr) {
            tsltool::ConnectionPool::instance().release(connection);
            tsltool::ConnectionPool::instance().sweep();
            connection = nullptr;
        }
    }

    ~ScreenshotRig() { finish(); }

    QTemporaryDir dir;
    DevsimProcess sim;
    engine::PLCConnection* connection = nullptr;
    engine::DeviceContext* context = nullptr;
    std::thread thread;
};

}  // namespace testsupport
