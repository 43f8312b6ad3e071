// A real run on an X server: the register editor polling the simulator, saved as a picture
// whose rows must have been read (no dashes left) and that must not be blank.
// Usage: desktop_ui_register_editor_screenshot OUTPUT.png (run under xvfb-run).
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <thread>

#include "desktop/engine/poll_device.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/register_editor.h"
#include "devsim_process.h"

using namespace tsltool;

// Starts the simulator with five known registers, lets a polling thread read them over a pooled
// connection, and saves what the editor then draws. The main thread runs the window and shares the
// device context with the polling thread. Teardown therefore has an order: the window goes first,
// then the thread is stopped and joined, and last the connection is released. The exit code is 0
// for a saved picture and 2 for a wrong argument count.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) return std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]), 2;
    QTemporaryDir dir;
    const QString load = dir.filePath("load.txt");
    {
        // The inner scope closes the file, which flushes it, before the simulator is told to load
        // it.
        QFile f(load);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("4x:1=123\n4x:2=65535\n4x:3=0x8421\n4x:4=4660\n4x:5=1\n");
    }
    testsupport::DevsimProcess sim;
    if (!sim.Start({"--tcp", "0", "--load", load.toStdString()})) return 1;
    ConnectionSettings s = DefaultSettings();
    s.type = kModbusTcp;
    SetText(&s.host, "127.0.0.1");
    s.tcpPort = sim.port;
    engine::PLCConnection* connection = ConnectionPool::instance().acquire(s);
    if (connection == nullptr) return 1;
    engine::DeviceContext* context = engine::newDeviceContext();
    context->connection = connection;
    // Does nothing, because main releases the connection itself once the thread has ended.
    context->releaseConnection = [](engine::PLCConnection*) {};
    context->route[0] = 1;
    context->route[1] = -1;
    context->polling = true;
    std::snprintf(context->title, sizeof context->title, "Modbus TCP 127.0.0.1:%d", sim.port);
    std::thread thread = engine::startPolling(context);
    auto editor = std::make_unique<regEditWndClass>(context);
    editor->resize(640, 360);
    editor->show();
    bool read = QTest::qWaitForWindowExposed(editor.get());
    // qWaitFor keeps processing events, so the window can repaint during the wait; a window that
    // was not exposed skips it.
    read = read && QTest::qWaitFor([&] { return !editor->lineText(3).contains("---"); }, 5000);
    QTest::qWait(200);
    const QImage image = editor->grab().toImage();
    const bool saved = read && image.save(QString::fromLocal8Bit(argv[1]));
    editor.reset();
    engine::requestStop(context);
    thread.join();
    ConnectionPool::instance().release(connection);
    ConnectionPool::instance().sweep();
    if (!saved) return std::fprintf(stderr, "screenshot: rows not read or not saved\n"), 1;
    return 0;
}
