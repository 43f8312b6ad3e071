/*
 * Turns the register cache into plot values and keeps them as one column per trace beside a shared
 * column of times. SampleTraceLocked reads one trace, add() appends a row of such values, and
 * csv() writes all rows out. Each column in values_ is as long as times_ and stands at its trace's
 * position in traces_; setTraces and add keep it so, and value() and csv() index without checking
 * because of it.
 */
#include "desktop/ui/plot_samples.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QDateTime>

#include "desktop/ui/register_cells.h"

namespace tsltool {

namespace {

const char* KindPrefix(int32_t kind) {
    switch (kind) {
        case engine::kKindCoils:
            return "0x";
        case engine::kKindInputs:
            return "1x";
        case engine::kKindInputRegisters:
            return "3x";
        case engine::kKindFileRecords:
            return "6x";
        default:
            return "4x";
    }
}

std::string Trimmed(std::string text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

// Decides which columns survive setTraces. The file counts only for 6x records, so a leftover file
// number on another kind makes no difference.
bool PlotTrace::operator==(const PlotTrace& other) const {
    const bool sameFormat =
        format.has_value() == other.format.has_value() &&
        (!format || (format->format == other.format->format &&
                     format->order == other.format->order && format->span == other.format->span));
    return kind == other.kind && index == other.index &&
           (kind != engine::kKindFileRecords || file == other.file) && signed16 == other.signed16 &&
           sameFormat;
}

int PlotTrace::span() const {
    return format ? format->span : 1;
}

std::string PlotTraceLabel(const PlotTrace& trace) {
    std::string label = KindPrefix(trace.kind);
    label += ' ';
    if (trace.kind == engine::kKindFileRecords)
        label += std::to_string(trace.file) + ":" + std::to_string(trace.index);
    else
        label += std::to_string(ShownAddress(trace.kind, trace.index));
    if (trace.format)
        label += " " + Trimmed(FormatColumnHeading(*trace.format));
    else if (trace.signed16)
        label += " signed";
    return label;
}

std::optional<double> SampleTraceLocked(const engine::DeviceContext& context,
                                        const PlotTrace& trace) {
    if (context.kind != trace.kind) return std::nullopt;
    if (trace.kind == engine::kKindFileRecords && context.file != trace.file) return std::nullopt;
    const int span = trace.span();
    // With a span of 2 the last index accepted is kCacheEntries - 2, which keeps the second
    // register inside the cache.
    if (trace.index < 0 || trace.index > engine::kCacheEntries - span) return std::nullopt;
    for (int i = 0; i < span; ++i)
        if (context.fresh[trace.index + i] == 0) return std::nullopt;
    // Tested before the format, so a coil plots as 0 or 1 whatever format the trace carries.
    if (IsCoilKind(trace.kind)) return context.coils[trace.index] != 0 ? 1.0 : 0.0;
    if (trace.format) {
        double value = 0;
        if (!FormatValueNumber(*trace.format, context.registers, trace.index, &value))
            return std::nullopt;
        return value;
    }
    // The same word 0xFFFF plots as -1 when signed and as 65535 otherwise.
    const uint16_t word = context.registers[trace.index];
    return trace.signed16 ? static_cast<double>(static_cast<int16_t>(word))
                          : static_cast<double>(word);
}

void PlotSamples::setTraces(const std::vector<PlotTrace>& traces) {
    std::vector<std::deque<std::optional<double>>> values;
    for (const PlotTrace& trace : traces) {
        // Looks up the old position, so traces_ may be replaced only after this loop. The column
        // is copied, not moved, so a trace listed twice gets its full history both times.
        auto kept = std::find(traces_.begin(), traces_.end(), trace);
        if (kept != traces_.end())
            values.push_back(values_[static_cast<size_t>(kept - traces_.begin())]);
        else
            values.emplace_back(times_.size(), std::nullopt);
    }
    traces_ = traces;
    values_ = std::move(values);
}

void PlotSamples::add(int64_t timeMs, const std::vector<std::optional<double>>& values) {
    times_.push_back(timeMs);
    // Runs over the columns, not the input: a short input is padded with empty values and a
    // surplus is ignored, which keeps the columns as long as times_.
    for (size_t t = 0; t < values_.size(); ++t)
        values_[t].push_back(t < values.size() ? values[t] : std::nullopt);
    // Expects times in rising order, as it stops at the first one recent enough. At 3,600,500 the
    // limit is 500: a sample at 499 goes, one at 500 stays.
    while (!times_.empty() && times_.front() < timeMs - kPlotKeepMs) {
        times_.pop_front();
        for (auto& column : values_)
            column.pop_front();
    }
}

// Both indices must be in range; nothing is checked here.
std::optional<double> PlotSamples::value(size_t trace, size_t sample) const {
    return values_[trace][sample];
}

std::string PlotSamples::csv() const {
    std::string text = "Time";
    for (const PlotTrace& trace : traces_)
        text += "," + PlotTraceLabel(trace);
    text += "\r\n";
    char number[64];
    for (size_t s = 0; s < times_.size(); ++s) {
        text += QDateTime::fromMSecsSinceEpoch(times_[s])
                    .toString("yyyy-MM-dd HH:mm:ss.zzz")
                    .toStdString();
        for (const auto& column : values_) {
            text += ',';
            // The comma is already written, so a missing value leaves an empty field and later
            // ones stay under their headings.
            if (!column[s]) continue;
            // The shortest text that reads back as the same number: integers stay integers.
            const auto end = std::to_chars(number, number + sizeof number, *column[s]).ptr;
            text.append(number, end);
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace tsltool
