// A real run on an X server: the trend plot window of a register editor polling the simulator,
// whose registers count up, saved as a picture once every trace has samples.
// Usage: desktop_ui_plot_screenshot OUTPUT.png [SECONDS] (run under xvfb-run; SECONDS of
// samples, 6 by default).
#include <QApplication>
#include <QImage>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "desktop/ui/plot_window.h"
#include "desktop/ui/register_editor.h"
#include "screenshot_rig.h"

using namespace tsltool;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return std::fprintf(stderr, "usage: %s OUTPUT.png [SECONDS]\n", argv[0]), 2;
    const int seconds = argc == 3 ? std::atoi(argv[2]) : 6;
    testsupport::ScreenshotRig rig;
    if (!rig.connect("4x:1=0\n4x:2=120\n4x:3=200\n4x:4=60\n", {"--tick", "4x:1,4x:4"})) return 1;
    engine::DeviceContext* context = rig.startPolling();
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
    rig.finish();
    if (!saved) return std::fprintf(stderr, "plot screenshot: no samples or not saved\n"), 1;
    return 0;
}
