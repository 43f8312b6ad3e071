// A real run on an X server: the traffic window of a connection to the simulator while the
// polling thread reads registers and a few reads meet an exception, saved as a picture that
// must show replies and exceptions.
// Usage: desktop_ui_traffic_window_screenshot OUTPUT.png (run under xvfb-run).
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QtTest>

#include <cstdio>

#include "desktop/ui/traffic_window.h"
#include "screenshot_rig.h"

using namespace tsltool;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) return std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]), 2;
    testsupport::ScreenshotRig rig;
    if (!rig.connect("4x:100=123\n4x:101=65535\n4x:102=4660\n4x:103=1\n",
                     {"--exception", "2000-2009=2"}))
        return 1;
    engine::PLCConnection* connection = rig.connection;
    const QString title = QString("Modbus TCP 127.0.0.1:%1").arg(rig.sim.port);
    TrafficWindow* window = TrafficWindow::showFor(connection, title, nullptr);
    window->resize(900, 330);
    bool shown = QTest::qWaitForWindowExposed(window);

    // A few reads as a device window makes them, one of them refused by the device.
    const engine::RouteEntry route[engine::kRouteEntries] = {1, -1};
    uint16_t values[4];
    for (int round = 0; round < 3; ++round) {
        connection->readHoldingRegisters(1000, route, 4, 99, values, engine::kSynchronous);
        connection->readInputRegisters(1000, route, 2, 0, values, engine::kSynchronous);
        if (round == 1)
            connection->readHoldingRegisters(1000, route, 2, 1999, values, engine::kSynchronous);
        QTest::qWait(30);
    }
    const uint16_t written[2] = {0x1234, 0xABCD};
    connection->writeRegisters(1000, route, 2, 104, written, engine::kSynchronous);
    shown = shown && QTest::qWaitFor(
                         [&] {
                             const QString text = window->list()->toPlainText();
                             return text.contains("exception 2") && text.contains("write");
                         },
                         5000);
    QTest::qWait(200);
    const QImage image = window->grab().toImage();
    const bool saved = shown && image.save(QString::fromLocal8Bit(argv[1]));
    if (saved) std::printf("%s\n", qPrintable(window->list()->toPlainText()));
    delete window;
    rig.finish();
    if (!saved) return std::fprintf(stderr, "screenshot: lines missing or not saved\n"), 1;
    return 0;
}
