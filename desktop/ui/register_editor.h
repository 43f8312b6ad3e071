// The register editor (`regEditWndClass`): a live table of one register kind of one device,
// drawn from the polling thread's cache in up to five formats, with typed writes of one
// register or a run of them, the View menu commands, CSV dumps and the LCD screenshot. The
// View menu adds columns of values that span several registers (register_formats.h), a poll
// interval, and Ctrl+C copies the selected rows.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "desktop/engine/device_context.h"
#include "desktop/ui/container_child.h"
#include "desktop/ui/dump_range_dialog.h"
#include "desktop/ui/plot_window.h"
#include "desktop/ui/register_cells.h"
#include "desktop/ui/view_options.h"

class QPainter;
class QScrollBar;
class QTimer;

namespace tsltool {

enum EditorViewCommand : int {
    kViewSetSlave = 0x4400,
    kViewSetFile = 0x4401,
    kViewFirstKind = 0x4402,  // 0x4402..0x4406: the kinds 0x, 1x, 3x, 4x, 6x
    kViewDumpCsv = 0x4408,
    kViewLcdScreenshot = 0x4409,
    // Formats: 0x4420 + 8 * format index + choice (0 hides the column, 1-4 show it in the word
    // orders ABCD, CDAB, BADC, DCBA, or for text in the spans of kTextSpans).
    kViewFirstFormat = 0x4420,
    kViewLastFormat = 0x4447,
    kViewFirstPoll = 0x4450,  // + index into kPollIntervals
    kViewMarkPlot = 0x4460,   // marks or unmarks the cursor's row for the trend plot
    kViewPlot = 0x4461,
};

class regEditWndClass : public QWidget, public ContainerChild {
    Q_OBJECT
  public:
    // The context stays the polling thread's; the editor only uses it while it lives.
    // `options` (the device window's, which outlives the editor) hold the added columns and the
    // poll interval; without them the editor keeps its own.
    explicit regEditWndClass(engine::DeviceContext* context, QWidget* parent = nullptr,
                             ViewOptions* options = nullptr);
    ~regEditWndClass() override;

    QString captionSuffix() const override;
    void buildViewMenu(QMenu* menu) override;
    void viewCommand(int id) override;

    // Seams for the file and range dialogs (tests answer them); false or empty means cancel.
    std::function<bool(DumpRange* range)> askDumpRange;
    std::function<QString()> askBitmapFile;

    // The view, for tests and the status of the window.
    int32_t top() const { return top_; }
    int32_t cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }
    int32_t shownRows() const { return shownRows_; }
    bool editing() const { return editing_; }
    bool hidden(int column) const { return column < kEditorColumns && hidden_[column]; }
    // The added columns as chosen, and the rows Ctrl+C copies (the first and last index).
    const EditorFormats& formats() const { return options_->formats; }
    int pollIntervalMs() const { return options_->pollIntervalMs; }
    void selectedRows(int32_t* first, int32_t* last) const;
    // What Ctrl+C puts on the clipboard.
    QString selectionText() const;
    QSize charSize() const { return QSize(charWidth_, charHeight_); }
    // The text of one drawn line (header lines 0-2, register lines from 3), as painted.
    QString lineText(int line) const;
    // Register rows painted and rows whose cell texts were built since the editor opened: a
    // refresh that finds nothing changed costs neither.
    int64_t rowsPainted() const { return rowsPainted_; }
    int64_t rowTextsBuilt() const { return rowTextsBuilt_; }
    // Writes the dump or the screenshot without the dialogs; false when the file cannot be made.
    bool dumpToCsv(const DumpRange& range);
    bool takeLcdScreenshot(const QString& file);

    // The trend plot (register_editor_plot.cpp). A row of the shown kind is marked or unmarked
    // for it, in the form of the cursor's column (the signed column plots signed values, an
    // added number column its format in its word order); false when the mark is refused
    // (already kMaxPlotTraces rows).
    bool togglePlotMark(int32_t index);
    const std::vector<PlotTrace>& plotMarks() const { return plotMarks_; }
    // Opens the plot window of the marked rows, or brings it to the front.
    plotWindow* openPlot();
    plotWindow* plot() const { return plot_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // One shown row as last painted: what it showed and the texts of its cells.
    struct ShownRow {
        int32_t index = -1;  // -1: nothing painted yet
        int32_t kind = -1;
        uint16_t value = 0;
        bool fresh = false;
        char cells[kEditorColumns][kCellBufferSize] = {};
        // The registers after this one that its added columns' values span, as last painted.
        int32_t after = 0;
        uint16_t afterValues[kMaxFormatSpan - 1] = {};
        bool afterFresh[kMaxFormatSpan - 1] = {};
    };
    // The header as last painted, to tell whether the polling thread changed it.
    struct ShownHeader {
        bool valid = false;
        bool polling = false;
        int32_t kind = -1;
        int32_t file = 0;
        engine::RouteEntry route[engine::kRouteEntries] = {};
        std::string title, status;
    };

    // Everything named *Locked runs with the context lock held.
    // The repaint timer: asks for the rows and header lines whose data changed, nothing else.
    void repaintChanged();
    bool headerChangedLocked() const;
    void noteHeaderLocked();
    // Whether shown row `r` (at register m) shows other values than when it was last painted,
    // and noting what it shows now.
    bool rowChangedLocked(int32_t r, int32_t m) const;
    void noteRowAfterLocked(int32_t r, int32_t m);
    QRect rowRect(int32_t row) const;
    void sizeView();
    void keyLocked(int key);
    // False when the typed value is refused: the edit stays open and the key goes no further.
    bool enterLocked();
    // Ends the edit and drops its values: the cursor left the cell that showed them.
    void cancelEditLocked();
    bool confirmLcdCommand();
    void beginPendingLocked();
    void appendEditLocked();
    void queuePendingLocked();
    void dropPending();
    void clearFreshLocked();
    void afterKeyLocked();
    void scrollTo(int32_t newTop);
    int columnAt(int x) const;
    void endEditing() { editing_ = false; }
    void setLastTop();
    void toggleColumnLocked(int column);
    void setSlaveAddress();
    void setFile();
    // The added columns: cell widths, and the column that an index past the five stands for.
    int columnCountLocked() const;
    int columnWidth(int column) const;
    const FormatColumn& formatColumn(int column) const {
        return formatColumns_[column - kEditorColumns];
    }
    // After the formats changed: the columns, the extra registers the display read takes, the
    // menu's check marks.
    void applyFormatsLocked();
    void updateFormatChecks();
    bool formatCommand(int id);
    bool enterFormatLocked();
    bool typeFormatLocked(QChar typed);
    // The texts of one row's shown cells, or of the headings with row -1, trimmed.
    QStringList rowCellsLocked(int32_t row) const;
    void copySelection();
    void plotCommand(int id);
    // The marks of the rows shown, as bars in their trace's colour at the row's left edge.
    void paintPlotMarksLocked(QPainter& painter);

    engine::DeviceContext* context_;
    engine::RegisterRequest* pending_ = nullptr;
    int charWidth_ = 8;
    int charHeight_ = 16;
    int columns_ = 0;
    int rows_ = 0;
    int32_t shownRows_ = 1;
    int32_t top_ = 0;
    int32_t lastTop_ = 65535;
    int32_t cursorRow_ = 0;
    int cursorColumn_ = 0;
    bool editing_ = false;
    // The message of a refused value, shown once the key has let go of the context lock.
    QString refusal_;
    bool lcdCommandConfirmed_ = false;
    char editText_[512] = {};
    bool hidden_[kEditorColumns] = {};
    QString lastDumpFile_;
    QPointer<QMenu> viewMenu_;
    std::unique_ptr<ViewOptions> ownOptions_;
    ViewOptions* options_;
    FormatColumn formatColumns_[kFormatCount];
    int formatCount_ = 0;
    // The other end of a row selection made with Shift; -1 when only the cursor row is selected.
    int32_t selectionAnchor_ = -1;
    QPointer<QMenu> formatsMenu_;
    QPointer<QMenu> pollMenu_;
    QScrollBar* scroll_;
    QTimer* timer_;
    std::vector<PlotTrace> plotMarks_;
    QPointer<plotWindow> plot_;
    std::vector<ShownRow> shown_;  // by row on screen
    ShownHeader shownHeader_;
    int64_t rowsPainted_ = 0;
    int64_t rowTextsBuilt_ = 0;
};

}  // namespace tsltool
