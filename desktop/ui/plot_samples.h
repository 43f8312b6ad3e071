// What the trend plot draws and exports: the traces (marked register rows, each in the 16-bit
// form or a multi-register format), the samples taken from the register cache, one row of
// values per sample time, and their CSV text.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "desktop/engine/device_context.h"
#include "desktop/ui/register_formats.h"

namespace tsltool {

// At most this many rows are plotted at once.
inline constexpr int kMaxPlotTraces = 8;
// Samples older than the longest time window are dropped.
inline constexpr int64_t kPlotKeepMs = 60 * 60 * 1000;

struct PlotTrace {
    int32_t kind = engine::kKindHolding;
    int32_t index = 0;  // 0-based register (record for 6x)
    int32_t file = 0;   // 6x only
    bool signed16 = false;
    std::optional<FormatColumn> format;  // a value spanning this register and the next ones

    bool operator==(const PlotTrace& other) const;
    // Registers the trace's value spans.
    int span() const;
};

// "4x 1", "3x 17 FLOAT CDAB", "0x 5", "6x 2:10", "4x 3 signed": the heading of a trace.
std::string PlotTraceLabel(const PlotTrace& trace);

// The trace's value from the cache, when every register it spans was read for the kind (and
// file) shown and is fresh. The caller holds the context lock.
std::optional<double> SampleTraceLocked(const engine::DeviceContext& context,
                                        const PlotTrace& trace);

class PlotSamples {
  public:
    const std::vector<PlotTrace>& traces() const { return traces_; }
    // A trace added later has no value at the earlier times; one removed takes its values along.
    void setTraces(const std::vector<PlotTrace>& traces);

    // One sample: a value (or none) for each trace, in the order of traces(). Samples older
    // than kPlotKeepMs before `timeMs` are dropped.
    void add(int64_t timeMs, const std::vector<std::optional<double>>& values);

    size_t size() const { return times_.size(); }
    int64_t time(size_t sample) const { return times_[sample]; }
    std::optional<double> value(size_t trace, size_t sample) const;

    // "Time,<label>,<label>\r\n" and a line per sample: the local time with milliseconds
    // (2026-03-01 14:05:09.250), then each value, empty where there is none.
    std::string csv() const;

  private:
    std::vector<PlotTrace> traces_;
    std::deque<int64_t> times_;
    std::vector<std::deque<std::optional<double>>> values_;  // per trace, aligned with times_
};

}  // namespace tsltool
