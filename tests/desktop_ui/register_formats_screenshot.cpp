// A real run on an X server: the register editor polling the simulator with a 32-bit float
// column and a text column shown, saved as a picture whose float cells must have been read.
// Usage: desktop_ui_register_formats_screenshot OUTPUT.png (run under xvfb-run).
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
    // A meter's floats, first register most significant: 229.8 V, 50.02 Hz, -1.25 kW; then its
    // name, two characters a register.
    testsupport::ScreenshotRig rig;
    if (!rig.connect("4x:1=0x4365\n4x:2=0xCCCD\n4x:3=0x4248\n4x:4=0x147B\n4x:5=0xBFA0\n4x:6=0\n"
                     "4x:8=0x4D45\n4x:9=0x5445\n4x:10=0x522D\n4x:11=0x3300\n"))
        return 1;
    engine::DeviceContext* context = rig.startPolling();
    ViewOptions options;
    options.formats.shown[FormatIndex(ValueFormat::kFloat32)] = true;
    options.formats.shown[FormatIndex(ValueFormat::kText)] = true;
    options.formats.textSpan = 4;
    auto editor = std::make_unique<regEditWndClass>(context, nullptr, &options);
    editor->resize(900, 300);
    editor->show();
    bool read = QTest::qWaitForWindowExposed(editor.get());
    read = read && QTest::qWaitFor(
                       [&] {
                           return editor->lineText(3).contains("229.8") &&
                                  editor->lineText(10).contains("METER-3");
                       },
                       5000);
    QTest::qWait(200);
    const QImage image = editor->grab().toImage();
    const bool saved = read && image.save(QString::fromLocal8Bit(argv[1]));
    editor.reset();
    rig.finish();
    if (!saved) return std::fprintf(stderr, "screenshot: values not read or not saved\n"), 1;
    return 0;
}
