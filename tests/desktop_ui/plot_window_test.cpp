// The trend plot of a register editor inside a connected device window of the frame, against
// the simulator over Modbus TCP: rows marked from the View menu, the plot opened from it, the
// device's registers changed by an independent client (mbpoll), and the samples and picture
// exported through the window's buttons.
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/plot_window.h"
#include "desktop/ui/register_editor.h"
#include "desktop/ui/settings_page.h"
#include "devsim_process.h"
#include "frame_rig.h"
#include "peer_process.h"

using namespace tsltool;

class PlotWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void samplesFollowTheDeviceAndAreExported();
    void aRowInAFloatColumnPlotsItsFloat();
    void pauseFreezesTheChartButNotTheSamples();
    void atMostEightRowsAreMarked();

  private:
    bool open(const QStringList& simArgs);
    void keys(Qt::Key key, int times = 1);
    QAction* viewAction(const QString& text);
    // The values of trace `t` from the samples taken so far, oldest first, as integers.
    QList<int> values(int t) const;
    // Writes registers from 4x `first` with mbpoll, the independent client.
    bool writeWithMbpoll(int first, const QStringList& values);

    testsupport::FrameRig rig_;
    regEditWndClass* editor_ = nullptr;
};

void PlotWindowTest::initTestCase() {
    QVERIFY(rig_.prepare());
    if (!testsupport::HaveProgram("mbpoll")) QSKIP("mbpoll not installed");
}

void PlotWindowTest::init() {
    QVERIFY(rig_.showFrame(1000, 800));
}

void PlotWindowTest::cleanup() {
    editor_ = nullptr;
    rig_.close();
}

bool PlotWindowTest::open(const QStringList& simArgs) {
    std::vector<std::string> args;
    for (const QString& a : simArgs)
        args.push_back(a.toStdString());
    if (!rig_.startSimulator(args)) return false;
    SettingsPage* page = rig_.openPage(rig_.sim->port);
    if (page == nullptr) return false;
    page->findChild<QLineEdit*>("startRegister")->setText("1");
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    editor_ = qobject_cast<regEditWndClass*>(rig_.device->container()->shownChild());
    if (editor_ == nullptr || !rig_.shown.isEmpty()) return false;
    return QTest::qWaitFor([this] { return !editor_->lineText(3).contains("---"); }, 5000);
}

void PlotWindowTest::keys(Qt::Key key, int times) {
    for (int i = 0; i < times; ++i)
        QTest::keyClick(rig_.frame->windowHandle(), key);
}

QAction* PlotWindowTest::viewAction(const QString& text) {
    for (QAction* a : rig_.frame->viewMenu()->actions())
        if (a->text() == text) return a;
    return nullptr;
}

QList<int> PlotWindowTest::values(int t) const {
    QList<int> out;
    const PlotSamples& samples = editor_->plot()->samples();
    for (size_t s = 0; s < samples.size(); ++s)
        if (const std::optional<double> v = samples.value(static_cast<size_t>(t), s))
            out << static_cast<int>(*v);
    return out;
}

bool PlotWindowTest::writeWithMbpoll(int first, const QStringList& values) {
    std::vector<std::string> argv{
        "mbpoll",   "-1", "-p", std::to_string(rig_.sim->port), "-r", std::to_string(first),
        "127.0.0.1"};
    for (const QString& v : values)
        argv.push_back(v.toStdString());
    return testsupport::RunProgram(argv, 10000).status == 0;
}

// Rows 1 (unsigned) and 3 (marked in the signed column) follow what mbpoll writes to the
// device: each sample holds the value the polling thread read, in time order, and the CSV and
// the picture are what the buttons write.
void PlotWindowTest::samplesFollowTheDeviceAndAreExported() {
    const QString load = rig_.dir.filePath("load.txt");
    {
        QFile f(load);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("4x:1=100\n4x:3=65535\n");
    }
    QVERIFY(open({"--load", load}));
    QVERIFY(viewAction("Mark Row for Plot") != nullptr);
    viewAction("Mark Row for Plot")->trigger();  // row 1, address column
    keys(Qt::Key_Down, 2);
    keys(Qt::Key_Right, 3);  // the signed column
    viewAction("Mark Row for Plot")->trigger();
    viewAction("Plot")->trigger();
    plotWindow* plot = editor_->plot();
    QVERIFY(plot != nullptr && plot->isVisible());
    QCOMPARE(plot->chart()->series().size(), 2);
    QCOMPARE(plot->chart()->series()[1]->name(), QString("4x 3 signed"));
    QVERIFY(QTest::qWaitFor([&] { return values(0).size() >= 3 && values(1).size() >= 3; }, 5000));
    QVERIFY(values(0).contains(100));
    QCOMPARE(values(1).last(), -1);

    QVERIFY(writeWithMbpoll(1, {"4321"}));
    QVERIFY(QTest::qWaitFor([&] { return values(0).last() == 4321; }, 5000));
    QVERIFY(writeWithMbpoll(3, {"32767"}));
    QVERIFY(QTest::qWaitFor([&] { return values(1).last() == 32767; }, 5000));
    // Each trace shows its old value, then the new one, never anything else or back again.
    const QList<int> first = values(0), third = values(1);
    const int change = static_cast<int>(first.indexOf(4321));
    QVERIFY(change > 0);
    QCOMPARE(first.count(100) + first.count(4321), first.size());
    QVERIFY(!first.mid(change).contains(100));
    QCOMPARE(third.count(-1) + third.count(32767), third.size());
    const PlotSamples& samples = plot->samples();
    for (size_t s = 1; s < samples.size(); ++s)
        QVERIFY(samples.time(s) >= samples.time(s - 1));

    plot->setPaused(true);  // the samples stop growing in the chart, not in the export
    const QString csv = rig_.dir.filePath("plot.csv");
    const QString png = rig_.dir.filePath("plot.png");
    plot->askSamplesFile = [&] { return csv; };
    plot->askPictureFile = [&] { return png; };
    const std::string expected = samples.csv();
    QTest::mouseClick(plot->findChild<QPushButton*>("saveSamples"), Qt::LeftButton);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("Time,4x 1,4x 3 signed\r\n"));
    QVERIFY(text.endsWith(",4321,32767\r\n"));
    // The file holds the samples taken up to the click: the ones counted just before, or more.
    QVERIFY(text.startsWith(QByteArray::fromStdString(expected)));
    QCOMPARE(text.count("\r\n"), static_cast<qsizetype>(samples.size()) + 1);

    QTest::mouseClick(plot->findChild<QPushButton*>("savePicture"), Qt::LeftButton);
    QImage image(png);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), plot->findChild<QWidget*>("chart")->size());
    // The two traces are drawn in their colours.
    bool colour[2] = {false, false};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (int t = 0; t < 2; ++t)
                if (image.pixelColor(x, y) == PlotColor(t)) colour[t] = true;
    QVERIFY(colour[0] && colour[1]);
    QVERIFY(rig_.shown.isEmpty());

    // A file that cannot be written is reported.
    plot->askSamplesFile = [&] { return rig_.dir.filePath("no/such/dir/plot.csv"); };
    QTest::mouseClick(plot->findChild<QPushButton*>("saveSamples"), Qt::LeftButton);
    QCOMPARE(rig_.shown.size(), 1);
    QVERIFY(rig_.shown[0].second.startsWith("Cannot write"));
}

// Marked from an added 32-bit float column (word order CDAB), the row plots the float that it
// and the next register hold; mbpoll writes the two words.
void PlotWindowTest::aRowInAFloatColumnPlotsItsFloat() {
    QVERIFY(open({}));
    editor_->viewCommand(kViewFirstFormat + 8 * FormatIndex(ValueFormat::kFloat32) + 2);
    QCOMPARE(editor_->formats().order[FormatIndex(ValueFormat::kFloat32)], WordOrder::kCDAB);
    keys(Qt::Key_Down, 4);
    keys(Qt::Key_Right, kEditorColumns);
    QCOMPARE(editor_->cursorColumn(), int{kEditorColumns});
    viewAction("Mark Row for Plot")->trigger();
    viewAction("Plot")->trigger();
    plotWindow* plot = editor_->plot();
    QCOMPARE(plot->chart()->series()[0]->name(), QString("4x 5 FLOAT CDAB"));
    // -2.5f is 0xC020 0x0000; CDAB puts the low word first.
    QVERIFY(writeWithMbpoll(5, {"0", "49184"}));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const PlotSamples& samples = plot->samples();
            return samples.size() > 0 && samples.value(0, samples.size() - 1) == -2.5;
        },
        5000));
}

// Paused, the series keep their points while samples go on; the time axis spans the window.
void PlotWindowTest::pauseFreezesTheChartButNotTheSamples() {
    QVERIFY(open({"--tick", "4x:1"}));
    viewAction("Mark Row for Plot")->trigger();
    viewAction("Plot")->trigger();
    plotWindow* plot = editor_->plot();
    auto* series = static_cast<QLineSeries*>(plot->chart()->series()[0]);
    auto* axis = static_cast<QDateTimeAxis*>(plot->chart()->axes(Qt::Horizontal)[0]);
    for (int seconds : {60, 3600}) {
        plot->setWindowSeconds(seconds);
        plot->redraw();
        QCOMPARE(axis->min().msecsTo(axis->max()), qint64{seconds} * 1000);
    }
    QVERIFY(QTest::qWaitFor([&] { return series->count() >= 2; }, 5000));
    QTest::mouseClick(plot->findChild<QCheckBox*>("pause"), Qt::LeftButton);
    QVERIFY(plot->paused());
    const int drawn = series->count();
    const size_t taken = plot->samples().size();
    QVERIFY(QTest::qWaitFor([&] { return plot->samples().size() >= taken + 3; }, 5000));
    QTest::qWait(600);  // longer than a redraw period
    QCOMPARE(series->count(), drawn);
    QTest::mouseClick(plot->findChild<QCheckBox*>("pause"), Qt::LeftButton);
    QVERIFY(!plot->paused());
    QVERIFY(series->count() > drawn);
    // A sample is what a display read brought: with polling stopped (F9) none is taken.
    editor_->setFocus();
    QTest::keyClick(editor_, Qt::Key_F9);
    QTest::qWait(300);  // a read already under way still counts
    const size_t stopped = plot->samples().size();
    QTest::qWait(500);
    QCOMPARE(plot->samples().size(), stopped);
}

// The ninth mark is refused with a message; unmarking one makes room, and the plot follows.
void PlotWindowTest::atMostEightRowsAreMarked() {
    QVERIFY(open({}));
    for (int row = 0; row < kMaxPlotTraces; ++row)
        QVERIFY(editor_->togglePlotMark(row));
    viewAction("Plot")->trigger();
    QCOMPARE(editor_->plot()->chart()->series().size(), kMaxPlotTraces);
    QVERIFY(rig_.shown.isEmpty());
    QVERIFY(!editor_->togglePlotMark(kMaxPlotTraces));
    QCOMPARE(rig_.shown.size(), 1);
    QCOMPARE(rig_.shown[0].second, QString("At most 8 rows can be plotted: unmark one first"));
    QCOMPARE(static_cast<int>(editor_->plotMarks().size()), kMaxPlotTraces);
    QVERIFY(editor_->togglePlotMark(3));  // unmarks
    QVERIFY(editor_->togglePlotMark(kMaxPlotTraces));
    QCOMPARE(static_cast<int>(editor_->plotMarks().size()), kMaxPlotTraces);
    QCOMPARE(editor_->plot()->chart()->series().size(), kMaxPlotTraces);
    QCOMPARE(editor_->plot()->chart()->series().last()->name(), QString("4x 9"));
}

QTEST_MAIN(PlotWindowTest)
#include "plot_window_test.moc"
