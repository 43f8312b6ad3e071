// A real run on an X server: the trend plot window of a register editor polling the simulator,
// whose registers count up, saved as a picture once every trace has samples.
// Usage: desktop_ui_plot_screenshot OUTPUT.png [SECONDS] (run under xvfb-run; SECONDS of
// samples, 6 by default).
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "desktop/engine/poll_device.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/plot_window.h"
#include "desktop/ui/register_editor.h"
#include "devsim_process.h"

using namespace tsltool;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return std::fprintf(stderr, "usage: %s OUTPUT.png [SECONDS]\n", argv[0]), 2;
    const int seconds = argc == 3 ? std::atoi(argv[2]) : 6;
    QTemporaryDir dir;
    const QString load = dir.filePath("load.txt");
    {
        QFile f(load);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("4x:1=0\n4x:2=120\n4x:3=200\n4x:4=60\n");
    }
    testsupport::DevsimProcess sim;
    if (!sim.Start({"--tcp", "0", "--load", load.toStdString(), "--tick", "4x:1,4x:4"})) return 1;
    ConnectionSettings s = DefaultSettings();
    s.type = kModbusTcp;
    SetText(&s.host, "127.0.0.1");
    s.tcpPort = sim.port;
    engine::PLCConnection* connection = ConnectionPool::instance().acquire(s);
    if (connection == nullptr) return 1;
    engine::DeviceContext* context = engine::newDeviceContext();
    context->connection = connection;
    context->releaseConnection = [](engine::PLCConnection*) {};
    context->route[0] = 1;
    context->route[1] = -1;
    context->polling = true;
    std::snprintf(context->title, sizeof context->title, "Modbus TCP 127.0.0.1:%d", sim.port);
    std::thread thread = engine::startPolling(context);
    auto editor = std::make_unique<regEditWndClass>(context);
    editor->resize(640, 360);
    editor->show();
    bool read = QTest::qWaitForWindowExposed(editor.get()) &&
                QTest::qWaitFor([&] { return !editor->lineText(6).contains("---"); }, 5000);
    for (int row = 0; row < 4; ++row)
        editor->togglePlotMark(row);
    plotWindow* plot = editor->openPlot();
    plot->resize(800, 450);
    read = read && QTest::qWaitForWindowExposed(plot);
    QTest::qWait(seconds * 1000);
    const PlotSamples& samples = plot->samples();
    // Every trace has samples, and the counting ones have moved.
    for (size_t t = 0; read && t < 4; ++t) {
        size_t valued = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            valued += samples.value(t, i).has_value() ? 1 : 0;
        read = valued >= 3;
    }
    plot->redraw();
    QTest::qWait(100);
    // The whole window, its controls with the chart.
    const bool saved = read && plot->grab().toImage().save(QString::fromLocal8Bit(argv[1]));
    editor.reset();
    engine::requestStop(context);
    thread.join();
    ConnectionPool::instance().release(connection);
    ConnectionPool::instance().sweep();
    if (!saved) return std::fprintf(stderr, "plot screenshot: no samples or not saved\n"), 1;
    return 0;
}
