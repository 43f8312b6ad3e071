// The trend plot of a register editor: a live chart of the marked rows over a time window
// from one minute to one hour, with Pause and the export of the picture (PNG) and of the
// samples (CSV). The samples come from the register cache the polling thread fills: one per
// display read, at most one per kSampleMs.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "desktop/engine/device_context.h"
#include "desktop/ui/plot_samples.h"

class QCheckBox;
class QComboBox;
class QChart;
class QChartView;
class QDateTimeAxis;
class QValueAxis;
class QTimer;

namespace tsltool {

// The colour of trace `i`: the chart's line and the mark on the editor's row.
QColor PlotColor(int i);

// The windows the time-window list offers, in seconds.
inline constexpr int kPlotWindowsSeconds[] = {60, 120, 300, 600, 1800, 3600};

class plotWindow : public QWidget {
    Q_OBJECT
  public:
    // The context must outlive the window (the editor that opens it owns it).
    explicit plotWindow(engine::DeviceContext* context, QWidget* parent = nullptr);

    void setTraces(const std::vector<PlotTrace>& traces);
    const PlotSamples& samples() const { return samples_; }

    // Time window in seconds (one of kPlotWindowsSeconds).
    void setWindowSeconds(int seconds);
    int windowSeconds() const;
    // Paused, the chart stays as it is; samples are still taken, so an export has no gap.
    void setPaused(bool paused);
    bool paused() const;

    // Writes the chart as shown, or the samples; false when the file cannot be written.
    bool savePicture(const QString& path);
    bool saveSamples(const QString& path);
    // Seams for the file dialogs (tests answer them); an empty name means cancelled.
    std::function<QString()> askPictureFile;
    std::function<QString()> askSamplesFile;

    // Takes a sample now if the polling thread has read the display since the last one.
    void sample();
    // Redraws the series from the samples (unless paused).
    void redraw();
    QChart* chart() const { return chart_; }

  private:
    engine::DeviceContext* context_;
    PlotSamples samples_;
    uint32_t lastRead_ = 0;
    bool anyRead_ = false;
    QChart* chart_;
    QChartView* view_;
    QDateTimeAxis* timeAxis_;
    QValueAxis* valueAxis_;
    QComboBox* windowList_;
    QCheckBox* pause_;
    QTimer* sampleTimer_;
    QTimer* drawTimer_;
};

}  // namespace tsltool
