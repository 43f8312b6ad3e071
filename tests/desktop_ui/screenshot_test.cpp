// A real run on an X server: the frame with two device windows, one connected to the
// simulator and one still on its settings pages, saved as a picture that must not be blank.
// Usage: desktop_ui_screenshot OUTPUT.png (run under xvfb-run).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/settings_page.h"
#include "devsim_process.h"

using namespace tsltool;

namespace {

int Fail(const char* why) {
    std::fprintf(stderr, "screenshot: %s\n", why);
    return 1;
}

// Distinct colours in a grid of samples: a blank or single-colour picture has one or two.
int DistinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail("usage: desktop_ui_screenshot OUTPUT.png");
    QTemporaryDir dir;
    if (!dir.isValid()) return Fail("no temporary folder");
    qputenv("TSLTOOL_SETTINGS", dir.filePath("tsltool.ini").toLocal8Bit());
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != "xcb") return Fail("not on an X server");
    QString error;
    SetErrorSink([&error](QWidget*, const QString&, const QString& text) { error = text; });

    testsupport::DevsimProcess sim;
    if (!sim.Start({"--tcp", "0"}) || sim.port <= 0) return Fail("devsim did not start");

    auto frame = std::make_unique<mainWndClass>();
    frame->setGeometry(0, 0, 1200, 860);
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame.get())) return Fail("frame not shown");

    deviceWndClass* connected = frame->openDeviceWindow(DefaultSettings(), true);
    auto* page = qobject_cast<SettingsPage*>(connected->container()->shownChild());
    page->findChild<QLineEdit*>("host")->setText("127.0.0.1");
    page->findChild<QLineEdit*>("tcpPort")->setText(QString::number(sim.port));
    page->connectPressed();
    for (int i = 0; i < 800 && !connected->connected() && error.isEmpty(); ++i)
        QTest::qWait(10);  // the connect runs on a worker thread
    if (!connected->connected()) return Fail(qPrintable("connect failed: " + error));

    frame->openDeviceWindow(DefaultSettings(), true);
    frame->tileVertically();
    QTest::qWait(500);  // let the window manager-less server draw everything once
    app.processEvents();

    QScreen* screen = frame->screen();
    const QRect area = frame->frameGeometry();
    QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (shot.isNull()) return Fail("no picture");
    QDir().mkpath(QFileInfo(argv[1]).absolutePath());
    if (!shot.save(argv[1])) return Fail("picture not saved");
    const QImage image = shot.toImage();
    const int colours = DistinctColours(image);
    std::printf("screenshot: %s, %dx%d, %d colours\n", argv[1], image.width(), image.height(),
                colours);
    if (colours < 8) return Fail("the picture is blank");

    frame.reset();
    ConnectionPool::instance().sweep();
    return sim.Stop() == 0 ? 0 : Fail("devsim did not stop cleanly");
}
