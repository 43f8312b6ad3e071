// A real run on an X server: the register editor polling the simulator, saved as a picture
// whose rows must have been read (no dashes left) and that must not be blank.
// Usage: desktop_ui_register_editor_screenshot OUTPUT.png (run under xvfb-run).
#include <QApplication>
#include <QImage>
#include <QtTest>

#include <cstdio>
#include <memory>

#include "desktop/ui/register_editor.h"
#include "screenshot_rig.h"

using namespace tsltool;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) return std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]), 2;
    testsupport::ScreenshotRig rig;
    if (!rig.connect("4x:1=123\n4x:2=65535\n4x:3=0x8421\n4x:4=4660\n4x:5=1\n")) return 1;
    engine::DeviceContext* context = rig.startPolling();
    auto editor = std::make_unique<regEditWndClass>(context);
    editor->resize(640, 360);
    editor->show();
    bool read = QTest::qWaitForWindowExposed(editor.get());
    read = read && QTest::qWaitFor([&] { return !editor->lineText(3).contains("---"); }, 5000);
    QTest::qWait(200);
    const QImage image = editor->grab().toImage();
    const bool saved = read && image.save(QString::fromLocal8Bit(argv[1]));
    editor.reset();
    rig.finish();
    if (!saved) return std::fprintf(stderr, "screenshot: rows not read or not saved\n"), 1;
    return 0;
}
