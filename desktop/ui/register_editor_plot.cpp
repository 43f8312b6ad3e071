// The register editor's side of the trend plot: the marked rows, their marks on the rows, the
// context menu and the plot window the editor owns.
#include <algorithm>
#include <mutex>

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include "desktop/ui/app_texts.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/plot_window.h"
#include "desktop/ui/register_editor.h"

namespace tsltool {

namespace {

constexpr int kHeaderLines = 3;
constexpr int kMarkWidth = 3;  // pixels of the bar at a marked row's left edge

}  // namespace

bool regEditWndClass::togglePlotMark(int32_t index) {
    PlotTrace trace;
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        trace.kind = context_->kind;
        trace.file = context_->file;
        trace.index = index;
        trace.signed16 = !IsCoilKind(trace.kind) && cursorColumn_ == kColumnSigned;
        // From one of the added columns, the row plots its value in that column's format.
        if (!IsCoilKind(trace.kind) && cursorColumn_ >= kEditorColumns &&
            cursorColumn_ < columnCountLocked()) {
            const FormatColumn& column = formatColumn(cursorColumn_);
            if (column.format != ValueFormat::kText) trace.format = column;
        }
    }
    // A row is marked once, whatever form it was marked in: the second mark takes it off.
    auto same = [&](const PlotTrace& t) {
        return t.kind == trace.kind && t.index == trace.index &&
               (t.kind != engine::kKindFileRecords || t.file == trace.file);
    };
    auto at = std::find_if(plotMarks_.begin(), plotMarks_.end(), same);
    if (at != plotMarks_.end()) {
        plotMarks_.erase(at);
    } else if (static_cast<int>(plotMarks_.size()) >= kMaxPlotTraces) {
        ShowError(this, kTitleText,
                  QString("At most %1 rows can be plotted: unmark one first").arg(kMaxPlotTraces));
        return false;
    } else {
        plotMarks_.push_back(trace);
    }
    if (plot_) plot_->setTraces(plotMarks_);
    update();
    return true;
}

plotWindow* regEditWndClass::openPlot() {
    if (!plot_) {
        // A child window of the editor: it goes with the editor, before the context does.
        plot_ = new plotWindow(context_, this);
        plot_->setAttribute(Qt::WA_DeleteOnClose);
        plot_->setTraces(plotMarks_);
    }
    plot_->show();
    plot_->raise();
    plot_->activateWindow();
    return plot_;
}

void regEditWndClass::plotCommand(int id) {
    if (id == kViewMarkPlot) {
        togglePlotMark(cursorRow_);
    } else if (id == kViewPlot) {
        openPlot();
    }
}

void regEditWndClass::contextMenuEvent(QContextMenuEvent* event) {
    const int y = event->pos().y() / charHeight_;
    const int32_t row = top_ + (y - kHeaderLines);
    const bool onRow = y >= kHeaderLines && y - kHeaderLines < shownRows_ && row <= 65535;
    QMenu menu(this);
    QAction* mark = nullptr;
    if (onRow) {
        int32_t kind;
        {
            std::lock_guard<std::mutex> guard(context_->lock);
            kind = context_->kind;
        }
        const bool marked =
            std::any_of(plotMarks_.begin(), plotMarks_.end(),
                        [&](const PlotTrace& t) { return t.kind == kind && t.index == row; });
        mark = menu.addAction(marked ? "Unmark Row for Plot" : "Mark Row for Plot");
    }
    QAction* open = menu.addAction("Plot");
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen != nullptr && chosen == mark) togglePlotMark(row);
    if (chosen != nullptr && chosen == open) openPlot();
}

void regEditWndClass::paintPlotMarksLocked(QPainter& painter) {
    for (size_t i = 0; i < plotMarks_.size(); ++i) {
        const PlotTrace& trace = plotMarks_[i];
        if (trace.kind != context_->kind ||
            (trace.kind == engine::kKindFileRecords && trace.file != context_->file))
            continue;
        const int32_t r = trace.index - top_;
        if (r < 0 || r >= shownRows_) continue;
        painter.fillRect(0, (kHeaderLines + r) * charHeight_, kMarkWidth, charHeight_,
                         PlotColor(static_cast<int>(i)));
    }
}

}  // namespace tsltool
