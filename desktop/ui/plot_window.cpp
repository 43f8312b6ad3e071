/*
 * Plots marked registers over time with two independent timers: one copies new readings from the
 * shared device context into samples_, the other redraws the chart from them. Pausing stops only
 * the drawing, so samples keep arriving and appear when the plot resumes. The chart's series and
 * the traces in samples_ run in the same order, which setTraces sets up and redraw depends on.
 * Both timers and the save buttons work on the same samples_.
 */
#include "desktop/ui/plot_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include "desktop/ui/app_texts.h"
#include "desktop/ui/message_box.h"

namespace tsltool {

namespace {

// Shortest time between two samples: an hour of them stays small however fast the thread polls.
constexpr int kSampleMs = 100;
// Longer than the sample period, so one redraw takes in up to about five samples.
constexpr int kRedrawMs = 500;

// Whole minutes below an hour: 300 gives "5 min", while 3600 and above give "1 hour".
QString WindowText(int seconds) {
    return seconds < 3600 ? QString("%1 min").arg(seconds / 60) : QString("1 hour");
}

}  // namespace

QColor PlotColor(int i) {
    static const QColor colours[kMaxPlotTraces] = {
        QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
        QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
        QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};
    // The unsigned remainder keeps any index inside the table: 8 wraps to 0, and -1 lands on 7.
    return colours[static_cast<unsigned>(i) % kMaxPlotTraces];
}

// The context is kept as a bare pointer and read at each sample, so it must outlive the window.
plotWindow::plotWindow(engine::DeviceContext* context, QWidget* parent)
    : QWidget(parent, Qt::Window),
      context_(context),
      chart_(new QChart),
      view_(new QChartView(chart_, this)),
      timeAxis_(new QDateTimeAxis),
      valueAxis_(new QValueAxis),
      windowList_(new QComboBox(this)),
      pause_(new QCheckBox("Pause", this)),
      sampleTimer_(new QTimer(this)),
      drawTimer_(new QTimer(this)) {
    setWindowTitle("Plot");
    timeAxis_->setFormat("HH:mm:ss");
    timeAxis_->setTitleText("Time");
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setObjectName("chart");

    windowList_->setObjectName("timeWindow");
    // The seconds travel as item data, which windowSeconds reads back. Filling the list before its
    // signal is connected keeps the first item from setting off a redraw.
    for (int seconds : kPlotWindowsSeconds)
        windowList_->addItem(WindowText(seconds), seconds);
    pause_->setObjectName("pause");
    auto* picture = new QPushButton("Save Picture...", this);
    picture->setObjectName("savePicture");
    auto* csv = new QPushButton("Save Samples...", this);
    csv->setObjectName("saveSamples");

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Time window:", this));
    controls->addWidget(windowList_);
    controls->addWidget(pause_);
    controls->addStretch(1);
    controls->addWidget(picture);
    controls->addWidget(csv);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(view_, 1);

    connect(windowList_, &QComboBox::currentIndexChanged, this, [this] { redraw(); });
    connect(pause_, &QCheckBox::toggled, this, [this](bool on) {
        // Catches up at once instead of waiting for the next timer tick.
        if (!on) redraw();
    });
    connect(picture, &QPushButton::clicked, this, [this] {
        const QString path = askPictureFile ? askPictureFile()
                                            : QFileDialog::getSaveFileName(
                                                  this, "Save Picture", "plot.png", "PNG (*.png)");
        // An empty path means cancelled and is no error.
        if (!path.isEmpty() && !savePicture(path))
            ShowError(this, kTitleText, QString("Cannot write %1").arg(path));
    });
    connect(csv, &QPushButton::clicked, this, [this] {
        const QString path = askSamplesFile ? askSamplesFile()
                                            : QFileDialog::getSaveFileName(
                                                  this, "Save Samples", "plot.csv", "CSV (*.csv)");
        if (!path.isEmpty() && !saveSamples(path))
            ShowError(this, kTitleText, QString("Cannot write %1").arg(path));
    });
    connect(sampleTimer_, &QTimer::timeout, this, &plotWindow::sample);
    connect(drawTimer_, &QTimer::timeout, this, &plotWindow::redraw);
    sampleTimer_->start(kSampleMs);
    drawTimer_->start(kRedrawMs);
    resize(720, 420);
    redraw();
}

// The old series are deleted and built anew in trace order, while samples_ keeps the values of
// traces that stay.
void plotWindow::setTraces(const std::vector<PlotTrace>& traces) {
    samples_.setTraces(traces);
    chart_->removeAllSeries();
    for (const PlotTrace& trace : samples_.traces()) {
        auto* series = new QLineSeries;
        series->setName(QString::fromStdString(PlotTraceLabel(trace)));
        // The count before adding is this trace's own position, so the first gets colour 0.
        series->setColor(PlotColor(static_cast<int>(chart_->series().size())));
        chart_->addSeries(series);
        // A series can be attached to an axis only once it is in the chart.
        series->attachAxis(timeAxis_);
        series->attachAxis(valueAxis_);
    }
    redraw();
}

void plotWindow::setWindowSeconds(int seconds) {
    const int at = windowList_->findData(seconds);
    // A length the list does not offer is ignored. A real change redraws through the list's
    // signal.
    if (at >= 0) windowList_->setCurrentIndex(at);
}

int plotWindow::windowSeconds() const {
    return windowList_->currentData().toInt();
}

void plotWindow::setPaused(bool paused) {
    pause_->setChecked(paused);
}

bool plotWindow::paused() const {
    return pause_->isChecked();
}

void plotWindow::sample() {
    if (samples_.traces().empty()) return;
    std::vector<std::optional<double>> values;
    {
        // One lock covers the whole row, so its values all come from the same state of the cache.
        std::lock_guard<std::mutex> guard(context_->lock);
        // An unchanged read count means nothing new was read, so no repeated sample is stored.
        // anyRead_ lets the first sample through even if the count happens to equal the initial
        // lastRead_.
        if (anyRead_ && context_->displayReads == lastRead_) return;
        anyRead_ = true;
        lastRead_ = context_->displayReads;
        for (const PlotTrace& trace : samples_.traces())
            values.push_back(SampleTraceLocked(*context_, trace));
    }
    samples_.add(QDateTime::currentMSecsSinceEpoch(), values);
}

void plotWindow::redraw() {
    // Leaves the axes and lines exactly as last drawn.
    if (paused()) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 from = now - qint64{windowSeconds()} * 1000;
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(now));
    // Starting from opposite infinities, the first value sets both ends; with no value at all low
    // stays above high, which the test after the loop recognises.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    const QList<QAbstractSeries*> series = chart_->series();
    for (size_t t = 0; t < samples_.traces().size() && t < static_cast<size_t>(series.size());
         ++t) {
        QList<QPointF> points;
        for (size_t s = 0; s < samples_.size(); ++s) {
            if (samples_.time(s) < from) continue;
            // A sample with no value (the row scrolled away) or one a chart cannot place is
            // left out; the line joins its neighbours.
            const std::optional<double> v = samples_.value(t, s);
            if (!v || !std::isfinite(*v)) continue;
            // The time axis counts in milliseconds since the epoch, the unit the samples already
            // use.
            points.append(QPointF(static_cast<qreal>(samples_.time(s)), *v));
            low = std::min(low, *v);
            high = std::max(high, *v);
        }
        // The cast holds because setTraces, the one place that adds series, creates only line
        // series.
        static_cast<QLineSeries*>(series[static_cast<qsizetype>(t)])->replace(points);
    }
    if (low > high) {
        low = 0;
        high = 1;
    } else if (low == high) {
        // A flat line would give the axis no height; a constant 5 is shown on a range of 4 to 6.
        low -= 1;
        high += 1;
    }
    valueAxis_->setRange(low, high);
}

bool plotWindow::savePicture(const QString& path) {
    // Grabs the chart alone, without the controls, and writes PNG whatever the file's extension.
    return view_->grab().save(path, "PNG");
}

bool plotWindow::saveSamples(const QString& path) {
    QFile file(path);
    // Opened without text mode, so the line ends from csv() reach the file unchanged.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const std::string text = samples_.csv();
    // Written data may still sit in a buffer, so success also needs the flush, where a full disk
    // can first show.
    return file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           file.flush();
}

}  // namespace tsltool
