/*
 * Shows a device's registers or bits as a text table with one row per address and turns typed
 * values into write jobs. The values come from the device context shared with the polling thread:
 * its registers, route, kind and view range are read and changed under context_->lock, and methods
 * named ...Locked expect the caller to hold it. Scrolling and sizing publish the visible range in
 * the context, clear the fresh flags of rows not yet read and set wake; a timer then compares the
 * cache with what was last painted and repaints what differs. An edit gathers its values in
 * pending_, which goes to the context's write queue on Enter or when the cursor leaves the cell.
 * The CSV dump and the LCD screenshot use jobs of their own and block the window until the job's
 * busy flag clears.
 */
#include "desktop/ui/register_editor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "desktop/engine/poll_device.h"
#include "desktop/engine/status_texts.h"
#include "desktop/ui/dump_range_dialog.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/register_dump.h"
#include "desktop/ui/route_text.h"

namespace tsltool {
namespace {

constexpr int kRepaintPeriodMs = 100;
constexpr int kHeaderLines = 3;
// Highest 0-based index, not a count: a full range holds kLastRegister + 1 = 65536 rows.
constexpr int32_t kLastRegister = 65535;
constexpr int kWheelStep = 5;
constexpr int kCommandRegisterIndex = 8173;  // shown as 8174
constexpr uint16_t kLcdPictureCommand = 0xCBCB;
constexpr int32_t kLcdFile = 60600;
constexpr auto kJobLookPeriod = std::chrono::milliseconds(100);
constexpr const char* kPollingStoppedText = "Polling Stopped (F9 resumes)";

// 6x records are shown with their index as the address, the other kinds with index + 1.
// Conversions between shown addresses and indices in this code hang on this test.
bool IsFileKind(int32_t kind) {
    return kind == engine::kKindFileRecords;
}

// Copies exactly kRouteEntries entries into a value of its own. The callers pass context_->route
// and hold the lock while the copy is made.
Route RouteOf(const engine::RouteEntry* entries) {
    Route route;
    std::copy(entries, entries + kRouteEntries, route.begin());
    return route;
}

// Both arrays must have room for kRouteEntries entries. Jobs take their route through this, so
// that a later change of the editor's slave address does not redirect a job already prepared.
void CopyRoute(engine::RouteEntry* to, const engine::RouteEntry* from) {
    std::copy(from, from + kRouteEntries, to);
}

// A field as CSV holds it: quoted when it has a comma or a quote, quotes doubled.
std::string CsvField(const std::string& value) {
    // A value with neither character passes through unchanged. Otherwise a,"b" becomes "a,""b""":
    // an opening quote, each inner quote written twice, and a closing quote.
    if (value.find_first_of(",\"") == std::string::npos) return value;
    std::string quoted = "\"";
    for (char c : value) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + '"';
}

// The job is the thread's until busy clears; the window waits without holding the lock.
void WaitForJob(engine::RegisterRequest* job) {
    // The acquire load pairs with the release that ends the job, so the result and data written
    // before busy cleared are visible once the loop ends. The calling thread sleeps here, and the
    // window neither paints nor takes input meanwhile.
    while (job->busy.load(std::memory_order_acquire))
        std::this_thread::sleep_for(kJobLookPeriod);
}

}  // namespace

// The context pointer is kept and not owned, and so are the options when they are passed in: both
// must outlive the window. The steps are ordered: the font gives the cell size, the locked block
// sets the first row and the added columns, and sizeView, which needs all of these and the scroll
// bar, comes last.
regEditWndClass::regEditWndClass(engine::DeviceContext* context, QWidget* parent,
                                 ViewOptions* options)
    : QWidget(parent),
      context_(context),
      options_(options),
      scroll_(new QScrollBar(Qt::Vertical, this)),
      timer_(new QTimer(this)) {
    // Without shared options the window keeps a private set, so the rest of the code can use
    // options_ without a null test.
    if (options_ == nullptr) {
        ownOptions_ = std::make_unique<ViewOptions>();
        options_ = ownOptions_.get();
    }
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetrics metrics(font());
    // At least 1 in both directions, because sizes and mouse positions are divided by these. A
    // fixed-pitch font is needed: columns are laid out as multiples of one character's width.
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    charHeight_ = std::max(1, metrics.height());
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint, so paintEvent has to fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        // The context may carry a first row from earlier use; it is brought into 0..65535 here,
        // and sizeView lowers it further to lastTop_ once the number of rows is known.
        top_ = std::clamp(context_->first, 0, kLastRegister);
        // Old flags would present values from an earlier view as just read. Cleared, the rows show
        // dashes until the polling thread has read them.
        std::memset(context_->fresh, 0, sizeof context_->fresh);
        applyFormatsLocked();
    }
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) { scrollTo(value); });
    connect(scroll_, &QScrollBar::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderPageStepAdd ||
            action == QAbstractSlider::SliderPageStepSub)
            scroll_->setPageStep(std::max(1, shownRows_));
    });
    connect(timer_, &QTimer::timeout, this, [this] { repaintChanged(); });
    timer_->start(kRepaintPeriodMs);
    sizeView();
}

regEditWndClass::~regEditWndClass() {
    // Holds at most the edit not yet sent: queuePendingLocked sets the pointer to null when it
    // hands a job over, so a queued job is not deleted here.
    delete pending_;
    // The submenus belong to the frame's View menu, which outlives this window.
    delete formatsMenu_;
    delete pollMenu_;
}

// Takes the lock itself, so it must not be called with the lock held: std::mutex cannot be locked
// twice by one thread. The text is cut to 511 characters.
QString regEditWndClass::captionSuffix() const {
    std::lock_guard<std::mutex> guard(context_->lock);
    return QString("Register Editor - Editing %1")
        .arg(QString::fromStdString(FormatRoute(RouteOf(context_->route))))
        .left(511);
}

// Fills the frame's menu with actions that carry a command id in their data; the ids come back
// through viewCommand. The menu is remembered so that the check marks can follow later changes.
// Calling it again first deletes the two submenus made by the previous call.
void regEditWndClass::buildViewMenu(QMenu* menu) {
    viewMenu_ = menu;
    auto add = [menu](const char* text, int id) {
        QAction* a = menu->addAction(text);
        a->setData(id);
        return a;
    };
    add("Set slave address", kViewSetSlave);
    add("Set 6x file", kViewSetFile);
    menu->addSeparator();
    int32_t kind;
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        kind = context_->kind;
    }
    // The order is the numbering of the kinds: entry k is checked when it equals context_->kind,
    // and viewCommand stores id - kViewFirstKind as the new kind. Reordering the texts alone would
    // select the wrong registers.
    const char* kinds[] = {"Edit 0x registers", "Edit 1x registers", "Edit 3x registers",
                           "Edit 4x registers", "Edit 6x registers"};
    for (int k = 0; k < 5; ++k) {
        QAction* a = add(kinds[k], kViewFirstKind + k);
        a->setCheckable(true);
        a->setChecked(k == kind);
    }
    menu->addSeparator();
    add("Dump range to CSV", kViewDumpCsv);
    add("Take LCD Screenshot", kViewLcdScreenshot);

    // The added entries, built anew with the menu: the frame routes their ids back here.
    delete formatsMenu_;
    delete pollMenu_;
    menu->addSeparator();
    formatsMenu_ = menu->addMenu("Formats");
    for (int f = 0; f < kFormatCount; ++f) {
        QMenu* sub = formatsMenu_->addMenu(FormatMenuText(kFormats[f]));
        // The group makes the choices exclusive: one format has one word order, one text length or
        // Off.
        auto* group = new QActionGroup(sub);
        auto choice = [&](const QString& text, int index) {
            QAction* a = sub->addAction(text);
            // Eight ids are set aside per format, so a format can offer at most seven choices
            // besides Off. Format 2 with choice 3 gets kViewFirstFormat + 19, and formatCommand
            // gets them back as 19 / 8 = 2 and 19 % 8 = 3.
            a->setData(kViewFirstFormat + 8 * f + index);
            a->setCheckable(true);
            group->addAction(a);
        };
        choice("Off", 0);
        if (kFormats[f] == ValueFormat::kText) {
            for (int i = 0; i < static_cast<int>(std::size(kTextSpans)); ++i)
                choice(QString("%1 registers").arg(kTextSpans[i]), i + 1);
        } else {
            for (int o = 0; o < 4; ++o)
                choice(register_values::WordOrderName(static_cast<WordOrder>(o)), o + 1);
        }
    }
    pollMenu_ = menu->addMenu("Poll interval");
    auto* pollGroup = new QActionGroup(pollMenu_);
    for (int i = 0; i < kPollIntervalCount; ++i) {
        QAction* a = pollMenu_->addAction(PollIntervalText(kPollIntervals[i]));
        a->setData(kViewFirstPoll + i);
        a->setCheckable(true);
        pollGroup->addAction(a);
    }
    // Checks are set in one place after both submenus exist, so a new menu and a changed option
    // follow the same rules.
    updateFormatChecks();
    menu->addSeparator();
    add("Mark Row for Plot", kViewMarkPlot);
    add("Plot", kViewPlot);
}

// Derives the check marks from options_ and the context rather than from the click, so they are
// right after a refused or repeated choice too. It locks the context for the interval and must be
// called without the lock. Submenus not built yet are passed over.
void regEditWndClass::updateFormatChecks() {
    if (formatsMenu_ != nullptr) {
        for (QAction* item : formatsMenu_->actions()) {
            QMenu* sub = item->menu();
            if (sub == nullptr) continue;
            for (QAction* a : sub->actions()) {
                const int offset = a->data().toInt() - kViewFirstFormat;
                const int f = offset / 8, choice = offset % 8;
                // 0 stands for Off; a shown format has its word order or its place in kTextSpans
                // plus 1, matching the ids given in buildViewMenu. With order value 1, choice 2 is
                // checked. A text span missing from kTextSpans gives a number past the last
                // choice, and no entry is checked.
                int shown = 0;
                if (options_->formats.shown[f]) {
                    if (kFormats[f] == ValueFormat::kText) {
                        const auto* at = std::find(std::begin(kTextSpans), std::end(kTextSpans),
                                                   options_->formats.textSpan);
                        shown = static_cast<int>(at - std::begin(kTextSpans)) + 1;
                    } else {
                        shown = static_cast<int>(options_->formats.order[f]) + 1;
                    }
                }
                a->setChecked(choice == shown);
            }
        }
    }
    if (pollMenu_ != nullptr) {
        int32_t interval;
        {
            std::lock_guard<std::mutex> guard(context_->lock);
            interval = context_->readInterval;
        }
        // An interval that is not in kPollIntervals leaves all the entries unchecked.
        for (QAction* a : pollMenu_->actions())
            a->setChecked(kPollIntervals[a->data().toInt() - kViewFirstPoll] == interval);
    }
}

// Handles the ids of the Formats and Poll interval submenus and returns true for them, even when
// the choice number is beyond the list and nothing changes. False means the id is not one of these
// and viewCommand goes on with it.
bool regEditWndClass::formatCommand(int id) {
    if (id >= kViewFirstFormat && id <= kViewLastFormat) {
        const int f = (id - kViewFirstFormat) / 8, choice = (id - kViewFirstFormat) % 8;
        EditorFormats& formats = options_->formats;
        if (choice == 0) {
            formats.shown[f] = false;
        } else if (kFormats[f] == ValueFormat::kText) {
            if (choice > static_cast<int>(std::size(kTextSpans))) return true;
            formats.shown[f] = true;
            formats.textSpan = kTextSpans[choice - 1];
        } else {
            if (choice > 4) return true;
            formats.shown[f] = true;
            formats.order[f] = static_cast<WordOrder>(choice - 1);
        }
    } else if (id >= kViewFirstPoll && id < kViewFirstPoll + kPollIntervalCount) {
        options_->pollIntervalMs = kPollIntervals[id - kViewFirstPoll];
        // This guard ends with the branch. The block below locks again, which would hang if the
        // first guard were still alive.
        std::lock_guard<std::mutex> guard(context_->lock);
        context_->readInterval = options_->pollIntervalMs;
    } else {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        // The typed text belongs to a column that may have moved or gone.
        if (editing_) cancelEditLocked();
        applyFormatsLocked();
    }
    // Outside the locked block because it takes the lock itself. Setting wake then lets the
    // polling thread act on the new interval or span at once rather than after its current wait.
    updateFormatChecks();
    context_->wake.Set();
    update();
    return true;
}

// Has to run after a change of the formats or of the kind, since it brings three things into line:
// the list of added columns, the registers needed past the last row, and the cursor column.
void regEditWndClass::applyFormatsLocked() {
    formatCount_ = options_->formats.columns(formatColumns_);
    const bool coils = IsCoilKind(context_->kind);
    // A value starting on the last visible row reaches widestSpan() - 1 registers beyond it; with
    // a four-register format that is 3. The coil kinds show no added columns and need none.
    context_->spanRegisters = coils ? 0 : options_->formats.widestSpan() - 1;
    // The cursor column may have vanished with its format or with a change to a coil kind. The
    // address column exists for each kind, so the cursor falls back to it.
    if (cursorColumn_ >= columnCountLocked()) cursorColumn_ = kColumnAddress;
}

// Two columns for the coil kinds, otherwise the five built-in ones followed by the added ones. The
// added columns therefore have the numbers from kEditorColumns on.
int regEditWndClass::columnCountLocked() const {
    const int32_t kind = context_->kind;
    return ColumnsOfKind(kind) + (IsCoilKind(kind) ? 0 : formatCount_);
}

// Width in characters, not pixels. A hidden built-in column keeps three, so its heading can still
// be clicked to bring it back.
int regEditWndClass::columnWidth(int column) const {
    if (column >= kEditorColumns) return FormatColumnWidth(formatColumn(column));
    return hidden_[column] ? kHiddenColumnWidth : kColumnWidths[column];
}

// Entry point for the ids set in buildViewMenu. Format and plot commands return early; the others,
// unless refused or unknown, run on to the common end, which marks the visible values as unread,
// moves the check mark and wakes the polling thread. The lock is taken in short blocks and not
// held while a dialog is open: a dialog runs the event loop, and the repaint timer would wait for
// the lock on the same thread forever.
void regEditWndClass::viewCommand(int id) {
    if (formatCommand(id)) return;
    if (id == kViewMarkPlot || id == kViewPlot) {
        plotCommand(id);
        return;
    }
    // A new route, file or kind would send the typed values somewhere else than they were typed.
    if (id >= kViewSetSlave && id < kViewFirstKind + 5) {
        std::lock_guard<std::mutex> guard(context_->lock);
        if (editing_) cancelEditLocked();
    }
    if (id == kViewSetSlave) {
        setSlaveAddress();
    } else if (id == kViewSetFile) {
        setFile();
    } else if (id >= kViewFirstKind && id < kViewFirstKind + 5) {
        std::lock_guard<std::mutex> guard(context_->lock);
        context_->kind = id - kViewFirstKind;
        // The coil kinds have two columns; the cursor stays on one that exists.
        applyFormatsLocked();
    } else if (id == kViewDumpCsv) {
        DumpRange range;
        int32_t kind;
        {
            std::lock_guard<std::mutex> guard(context_->lock);
            kind = context_->kind;
        }
        // The preset is the visible page in shown addresses. With top_ at 99 and 20 rows, a 4x
        // dump offers 100 to 119, a 6x dump 99 to 118. A window without rows still offers one
        // address.
        range.start = IsFileKind(kind) ? top_ : top_ + 1;
        range.end = range.start + std::max(shownRows_, 1) - 1;
        range.file = lastDumpFile_;
        const bool chosen = askDumpRange ? askDumpRange(&range) : AskDumpRange(this, kind, &range);
        if (chosen) {
            // Kept after OK only, so a cancelled dialog does not change the name offered next
            // time.
            lastDumpFile_ = range.file;
            dumpToCsv(range);
        }
    } else if (id == kViewLcdScreenshot) {
        // Asked before the file name, so a user who declines is not led through a file dialog
        // first.
        if (!confirmLcdCommand()) return;
        QString file = askBitmapFile
                           ? askBitmapFile()
                           : QFileDialog::getSaveFileName(this, QString(), QString(),
                                                          "Windows Bitmap (*.bmp);;All Files (*)");
        if (!file.isEmpty()) {
            // Only the part after the last slash is searched for a dot: "/a.b/shot" becomes
            // "/a.b/shot.bmp", while "/a.b/shot.dib" stays as typed.
            if (!file.mid(file.lastIndexOf('/') + 1).contains('.')) file += ".bmp";
            takeLcdScreenshot(file);
        }
    } else {
        return;
    }
    int32_t kind;
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        // After a new route, file or kind the cache still holds the values of the old one.
        // Clearing the flags shows dashes in their place until the first read.
        clearFreshLocked();
        kind = context_->kind;
    }
    // The check mark follows the (possibly new) kind.
    if (viewMenu_)
        for (QAction* a : viewMenu_->actions())
            if (a->isCheckable()) a->setChecked(a->data().toInt() == kViewFirstKind + kind);
    context_->wake.Set();
    update();
}

// The screenshot command is a write to the device: the user confirms the register and the
// device once per window before the first one goes out.
bool regEditWndClass::confirmLcdCommand() {
    // The flag is set only by Yes. After No, or after closing the box, the next screenshot asks
    // again.
    if (lcdCommandConfirmed_) return true;
    QString device, route;
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        device = QString::fromLatin1(context_->title);
        route = QString::fromStdString(FormatRoute(RouteOf(context_->route)));
    }
    QMessageBox box(QMessageBox::Question, "Take LCD Screenshot",
                    QString("Taking the screenshot writes 0xCBCB (52171) to register 8174 of %1, "
                            "slave %2, to make it send its display picture.\n\n"
                            "Write register 8174 on this device?")
                        .arg(device, route),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Pressing Enter without reading declines the write.
    box.setDefaultButton(QMessageBox::No);
    lcdCommandConfirmed_ = box.exec() == QMessageBox::Yes;
    return lcdCommandConfirmed_;
}

// Starts from the current route and loops until the entry parses or the user cancels. The context
// changes only after the whole text has been accepted, under a lock taken for the copy alone.
void regEditWndClass::setSlaveAddress() {
    QString text;
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        text = QString::fromStdString(FormatRoute(RouteOf(context_->route)));
    }
    // A refused entry shows its message and the question comes back with the text typed.
    for (;;) {
        bool ok = false;
        text = QInputDialog::getText(this, "Change Slave Address", "New slave:", QLineEdit::Normal,
                                     text, &ok);
        if (!ok) return;
        Route route;
        const RouteTextError error = ParseRouteText(text.toStdString(), &route);
        if (error == RouteTextError::kNone) {
            std::lock_guard<std::mutex> guard(context_->lock);
            std::copy(route.begin(), route.end(), context_->route);
            return;
        }
        ShowError(this, kBoundaryErrorCaption, RouteTextMessage(error));
    }
}

// Same loop as for the slave address. The number is tested while still a long, before the cast to
// int32_t, and surrounding blanks are allowed.
void regEditWndClass::setFile() {
    QString text;
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        text = QString::number(context_->file);
    }
    for (;;) {
        bool ok = false;
        text = QInputDialog::getText(this, "Change 6X File", "New File:", QLineEdit::Normal, text,
                                     &ok);
        if (!ok) return;
        // A number and nothing else: "abc" is not file 0.
        bool number = false;
        const long file = text.trimmed().toLong(&number, 10);
        if (number && file >= 0 && file <= kLastRegister) {
            std::lock_guard<std::mutex> guard(context_->lock);
            context_->file = static_cast<int32_t>(file);
            return;
        }
        ShowError(this, "Range error", "The file number must lie between 0 and 65535.");
    }
}

// ---- sizing and scrolling ----

void regEditWndClass::resizeEvent(QResizeEvent*) {
    // The bar is placed along the right edge first; sizeView then counts the columns in what is
    // left of the width.
    const int barWidth = scroll_->sizeHint().width();
    scroll_->setGeometry(width() - barWidth, 0, barWidth, height());
    sizeView();
}

// Recomputes everything that depends on the window's height, in a fixed order: rows, last possible
// top, top, cursor, then the copies in the context and the scroll bar. It takes the lock itself
// and runs from the constructor and on each resize.
void regEditWndClass::sizeView() {
    const int clientWidth = width() - scroll_->sizeHint().width();
    columns_ = std::max(0, clientWidth / charWidth_);
    rows_ = height() / charHeight_ - kHeaderLines;
    std::lock_guard<std::mutex> guard(context_->lock);
    const int32_t readCount = context_->readCount;
    // A device's readCount limits the table when it is smaller than the space. With a height of
    // 400 and characters 16 high there are 25 - 3 = 22 rows: a readCount of 10 shows 10, while 0
    // or 22 shows all 22. A very low window gives a negative rows_ and shows none.
    shownRows_ = readCount >= 1 && readCount <= rows_ - 1 ? readCount : std::max(rows_, 0);
    setLastTop();
    top_ = std::min(top_, lastTop_);
    const int32_t row = cursorRow_;
    if (shownRows_ > 0) cursorRow_ = std::clamp(cursorRow_, top_, top_ + shownRows_ - 1);
    // If the resize pushed the cursor to another row, the typed text no longer belongs to the cell
    // under it and is dropped.
    if (editing_ && cursorRow_ != row) cancelEditLocked();
    context_->visibleRows = shownRows_;
    context_->first = top_;
    clearFreshLocked();
    // Fresh ShownRow entries make the next paint build each row's texts again, and the vector's
    // size matches shownRows_, which the paint and repaint loops rely on.
    shown_.assign(static_cast<size_t>(std::max<int32_t>(shownRows_, 0)), ShownRow());
    // Changing the range or the value would emit valueChanged, which calls scrollTo, which locks.
    // The lock is held here, so the signal must stay blocked.
    const QSignalBlocker block(scroll_);
    scroll_->setRange(0, lastTop_);
    scroll_->setPageStep(std::max(1, shownRows_));
    scroll_->setValue(top_);
    context_->wake.Set();
}

// A window too small for a row still keeps top + shown rows within the 65536 registers.
void regEditWndClass::setLastTop() {
    // With 20 rows the last top is 65516, which shows 65516 to 65535. With none it is 65535, still
    // a valid index.
    lastTop_ = 65536 - std::max<int32_t>(shownRows_, 1);
}

// All scrolling by bar or wheel comes through here. The new top is clamped, so callers may pass
// values below 0 or past the end. The cursor is pulled along to stay in view, and an edit is
// dropped if that moves it to another row.
void regEditWndClass::scrollTo(int32_t newTop) {
    newTop = std::clamp(newTop, 0, lastTop_);
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        // Rows that come into view show dashes until the thread has read them.
        const int32_t oldTop = top_;
        // Only the rows that were not visible lose their flag. From top 10 to 15 with 20 rows, 30
        // to 34 are cleared; from 10 to 5, rows 5 to 9. A long jump clears the stretch between as
        // well, and an unchanged top gives an empty range.
        int32_t from = newTop < oldTop ? newTop : oldTop + shownRows_;
        int32_t to = newTop < oldTop ? oldTop : newTop + shownRows_;
        from = std::clamp(from, 0, 65536);
        to = std::clamp(to, 0, 65536);
        if (to > from) std::memset(context_->fresh + from, 0, static_cast<size_t>(to - from));
        top_ = newTop;
        const int32_t row = cursorRow_;
        if (shownRows_ > 0) cursorRow_ = std::clamp(cursorRow_, top_, top_ + shownRows_ - 1);
        if (editing_ && cursorRow_ != row) cancelEditLocked();
        context_->first = top_;
    }
    // The bar is set to the clamped value without its signal, which would call this method again.
    const QSignalBlocker block(scroll_);
    scroll_->setValue(top_);
    context_->wake.Set();
    update();
}

void regEditWndClass::wheelEvent(QWheelEvent* event) {
    scrollTo(event->angleDelta().y() > 0 ? top_ - kWheelStep : top_ + kWheelStep);
}

// ---- columns and the mouse ----

int regEditWndClass::columnAt(int x) const {
    // x is in characters. Widths are summed from the left, so with nothing hidden 0 to 12 is the
    // address and 13 to 18 the hex column. -1 means right of the last column. It locks to count
    // the columns, which is why mousePressEvent calls it before taking the lock.
    int count;
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        count = columnCountLocked();
    }
    int start = 0;
    for (int c = 0; c < count; ++c) {
        const int width = columnWidth(c);
        if (x >= start && x < start + width) return c;
        start += width;
    }
    return -1;
}

void regEditWndClass::toggleColumnLocked(int column) {
    // The added columns come and go through the View menu.
    if (column >= kEditorColumns) return;
    // A hidden column comes back on any click on its heading; the cursor does not move to it.
    if (hidden_[column]) {
        hidden_[column] = false;
        return;
    }
    // The address column is refused, which also ends the loop below: the search for a visible
    // column wraps round and finds column 0 at the latest. Hiding the binary column with the
    // cursor on it and no added columns moves the cursor from 4 to 0.
    if (column == kColumnAddress) return;
    hidden_[column] = true;
    const int count = columnCountLocked();
    while (hidden(cursorColumn_))
        cursorColumn_ = (cursorColumn_ + 1) % count;
}

void regEditWndClass::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int x = static_cast<int>(event->position().x()) / charWidth_;
    const int y = static_cast<int>(event->position().y()) / charHeight_;
    if (y - 2 < 0 || y - 2 > shownRows_) return;
    const int column = columnAt(x);
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        const int32_t row = cursorRow_;
        const int shownColumn = cursorColumn_;
        if (y == 2) {
            if (column >= 0) toggleColumnLocked(column);
        } else {
            cursorRow_ = top_ + (y - kHeaderLines);
            // A click on a hidden column or beyond the last one still selects the row but leaves
            // the cursor column alone.
            if (column >= 0 && !hidden(column)) cursorColumn_ = column;
            // Shift+click extends the selection from the row the cursor was on.
            if (event->modifiers() & Qt::ShiftModifier) {
                // `row` is the cursor's row before this click. An anchor already set stays, so
                // repeated Shift+clicks stretch or shrink the same selection.
                if (selectionAnchor_ < 0) selectionAnchor_ = row;
            } else {
                selectionAnchor_ = -1;
            }
        }
        // Typed values belong to the cell that showed them: moving away drops them.
        if (editing_ && (cursorRow_ != row || cursorColumn_ != shownColumn)) cancelEditLocked();
    }
    update();
}

// The middle button acts like Enter on a cell at rest: it opens the edit with the cell's value.
// While an edit is open it is ignored, so it cannot send a value.
void regEditWndClass::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::MiddleButton || editing_) return;
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        enterLocked();
    }
    update();
}

// ---- keys and the pending write ----

void regEditWndClass::keyPressEvent(QKeyEvent* event) {
    // One key press runs in three stages: under the lock the selection, the edit and the view
    // change; then the scroll bar follows with its signal blocked; last, without the lock, a
    // refusal is shown.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    const int key = event->key();
    const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                       key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End;
    const QString text = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        // Shift with a key that moves the cursor row selects the rows passed over.
        if (moves && (event->modifiers() & Qt::ShiftModifier)) {
            // The anchor is taken before the key moves the cursor, so the starting row belongs to
            // the selection.
            if (selectionAnchor_ < 0) selectionAnchor_ = cursorRow_;
        } else if (moves) {
            selectionAnchor_ = -1;
        }
        // In an added column a single printable character is text, so "-" or a letter works there.
        // Enter, Backspace and Escape also arrive with a one-character text, but it is a control
        // character: typeFormatLocked returns false for it and keyLocked handles the key.
        if (!(cursorColumn_ >= kEditorColumns && plain && text.size() == 1 &&
              typeFormatLocked(text.at(0))))
            keyLocked(key);
        afterKeyLocked();
    }
    {
        const QSignalBlocker block(scroll_);
        scroll_->setValue(top_);
    }
    context_->wake.Set();
    update();
    if (!refusal_.isEmpty()) {
        // Taken out and cleared before the box opens. The box is modal and runs the event loop,
        // and the repaint timer needs the lock, so the message is stored during the locked stage
        // and shown only here.
        const QString text = std::exchange(refusal_, QString());
        ShowError(this, "Range error", text);
    }
}

// Drops the typed text and the values already collected by Down. Used where the cursor, the
// columns or the target of the write change under an open edit.
void regEditWndClass::cancelEditLocked() {
    endEditing();
    dropPending();
    editText_[0] = '\0';
}

// Clears the flags of the whole cache, not only of the visible rows: after a page jump or a new
// kind no old value may pass as current.
void regEditWndClass::clearFreshLocked() {
    std::memset(context_->fresh, 0, sizeof context_->fresh);
}

// Fixes kind, file, route and first register at the moment the edit starts. The job is reused
// while it has not been queued, and count is set back to 0, which discards values left from an
// edit given up earlier.
void regEditWndClass::beginPendingLocked() {
    if (pending_ == nullptr) pending_ = new engine::RegisterRequest;
    pending_->kind = context_->kind;
    pending_->file = context_->file;
    CopyRoute(pending_->route, context_->route);
    pending_->first = cursorRow_;
    pending_->count = 0;
    pending_->done = 0;
    pending_->started = false;
}

// Adds the typed text as the next value of the run, which always covers consecutive registers from
// pending_->first. The address column has nothing to write.
void regEditWndClass::appendEditLocked() {
    if (pending_ == nullptr || cursorColumn_ == kColumnAddress) return;
    // The run may not pass the end of the cache: starting at `first`, it has room for
    // kCacheEntries - first values.
    if (pending_->count >= engine::kCacheEntries - pending_->first) return;
    const uint16_t value = ParseEditValue(cursorColumn_, pending_->kind, editText_);
    // The job's own kind decides between bits and words, since that is how the data will be sent.
    if (IsCoilKind(pending_->kind))
        pending_->data.bits[pending_->count] = static_cast<uint8_t>(value);
    else
        pending_->data.words[pending_->count] = value;
    ++pending_->count;
}

// Hands the run over to the context's queue. With pending_ set to null the next edit allocates a
// new job and cannot touch one that is being sent.
void regEditWndClass::queuePendingLocked() {
    if (pending_ == nullptr) return;
    engine::RegisterRequest* job = pending_;
    job->multiple = context_->multipleWrite(job->count);
    // Nobody waits for this job here, unlike the dump and screenshot jobs, so its release is left
    // to the side that carries it out.
    job->freeWhenDone = true;
    job->started = false;
    // Set after the other fields and before the push, with release order: whoever sees busy set
    // also sees the finished request.
    job->busy.store(true, std::memory_order_release);
    // The lock is already held: the job goes on the queue directly, once.
    context_->writeQueue.push_back(job);
    // The cell shows dashes until the device's value has been read back, so the old value is not
    // mistaken for the result of the write.
    context_->fresh[cursorRow_] = 0;
    pending_ = nullptr;
}

// Keeps the allocated job for the next edit and only forgets its values.
void regEditWndClass::dropPending() {
    if (pending_ != nullptr) pending_->count = 0;
}

// Enter works in two steps: on a cell at rest it opens an edit preset with the cell's value, on an
// open edit it carries it out, as a jump in the address column or as a write elsewhere. False
// means the text was refused; the edit stays open, refusal_ holds the message, and callers must
// not move the cursor.
bool regEditWndClass::enterLocked() {
    const int32_t kind = context_->kind;
    if (cursorColumn_ >= kEditorColumns) return enterFormatLocked();
    if (editing_) {
        if (cursorColumn_ != kColumnAddress) {
            if (const char* error = EditRangeError(cursorColumn_, editText_)) {
                refusal_ = error;
                return false;
            }
        }
        editing_ = false;
        if (cursorColumn_ == kColumnAddress) {
            const int32_t target = GoToIndex(kind, editText_);
            // The view moves as far as the cursor, so the target appears on the same screen line.
            // With top 0, cursor 5 and target 100, the top becomes 95. It can still exceed
            // lastTop_ here; afterKeyLocked corrects that.
            top_ = std::clamp(top_ + (target - cursorRow_), 0, kLastRegister);
            cursorRow_ = target;
        } else {
            // The value just typed joins those collected by Down, and the run goes out as one job:
            // 5, Down, 6, Down, 7, Enter from row 10 writes three values to 10, 11 and 12.
            appendEditLocked();
            queuePendingLocked();
        }
        return true;
    }
    const uint16_t value =
        IsCoilKind(kind) ? context_->coils[cursorRow_] : context_->registers[cursorRow_];
    EditTextOf(editText_, sizeof editText_, cursorColumn_, kind, cursorRow_, value);
    editing_ = true;
    beginPendingLocked();
    return true;
}

// Changes the edit, cursor and top for one key; afterKeyLocked must follow, since some cases leave
// the top out of range. Keys that leave the cell call enterLocked first: an open edit is sent, and
// a refused one keeps the cursor where it is. With no edit open that call opens one, which is why
// endEditing comes after the move.
void regEditWndClass::keyLocked(int key) {
    const size_t length = std::strlen(editText_);
    // The first character starts an edit and replaces the cell's value, unlike Enter, which keeps
    // it for changing. Further ones are added up to EditLimit, for example 6 - 2 = 4 in the hex
    // column; the next is refused with the column's range text.
    auto typeChar = [&](char c) {
        if (editing_) {
            if (length < static_cast<size_t>(EditLimit(cursorColumn_))) {
                editText_[length] = c;
                editText_[length + 1] = '\0';
            } else {
                refusal_ = ColumnRangeText(cursorColumn_);
            }
        } else {
            editText_[0] = c;
            editText_[1] = '\0';
            editing_ = true;
            beginPendingLocked();
        }
    };
    auto clearRowFresh = [&](int32_t row) { context_->fresh[row] = 0; };
    const int count = columnCountLocked();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            enterLocked();
            return;
        case Qt::Key_Backspace:
            if (!editing_) return;
            // Backspace on an empty text leaves the edit instead of doing nothing.
            if (length == 0)
                endEditing();
            else
                editText_[length - 1] = '\0';
            return;
        case Qt::Key_Escape:
            endEditing();
            dropPending();
            return;
        case Qt::Key_F9:
            context_->polling = !context_->polling;
            return;
        case Qt::Key_Minus:
            // A minus is taken only as the first character and only in the signed column. Added
            // columns get theirs through typeFormatLocked.
            if (!editing_ && cursorColumn_ == kColumnSigned) typeChar('-');
            return;
        case Qt::Key_Down: {
            // A value of an added column is one write: Down sends it, as Up does.
            if (cursorColumn_ >= kEditorColumns) {
                // With an edit open this sends the value; without one it opens an edit, and the
                // next line closes it before the cursor moves.
                if (!enterLocked()) return;
                endEditing();
            } else if (editing_) {
                if (const char* error = EditRangeError(cursorColumn_, editText_)) {
                    refusal_ = error;
                    return;
                }
                // No row below the last register: the run goes out as with Enter, so that a
                // value typed there next is not left out of a run that is already full.
                if (cursorRow_ == kLastRegister && cursorColumn_ != kColumnAddress) {
                    enterLocked();
                    return;
                }
                // In the built-in columns Down does not send: it stores the value, leaves the edit
                // open and clears the text for the next row, so a series can be typed and sent
                // with one Enter.
                appendEditLocked();
            }
            const int32_t left = cursorRow_;
            cursorRow_ = std::min(cursorRow_ + 1, kLastRegister);
            // One row past the bottom scrolls by just enough to keep the cursor on the last line.
            if (cursorRow_ >= top_ + shownRows_) top_ = cursorRow_ - shownRows_ + 1;
            editText_[0] = '\0';
            clearRowFresh(left);
            return;
        }
        case Qt::Key_Up: {
            // If values were collected with Down, this adds the current one and sends the run
            // before the cursor goes up.
            if (!enterLocked()) return;
            const int32_t left = cursorRow_;
            cursorRow_ = std::max(cursorRow_ - 1, 0);
            if (cursorRow_ < top_) top_ = cursorRow_;
            clearRowFresh(left);
            endEditing();
            return;
        }
        // Cursor and top move by the same page, each stopping at its own limit. Near the start,
        // cursor 12 and top 5 with 20 rows both become 0.
        case Qt::Key_PageUp:
            if (!enterLocked()) return;
            cursorRow_ = std::max(cursorRow_ - shownRows_, 0);
            top_ = std::max(top_ - shownRows_, 0);
            clearFreshLocked();
            endEditing();
            return;
        case Qt::Key_PageDown:
            if (!enterLocked()) return;
            cursorRow_ = std::min(cursorRow_ + shownRows_, kLastRegister);
            // The top stops at lastTop_ while the cursor may go on to the last register, so the
            // last page stays full.
            top_ = std::min(top_ + shownRows_, lastTop_);
            clearFreshLocked();
            endEditing();
            return;
        case Qt::Key_Home:
            if (!enterLocked()) return;
            top_ = cursorRow_ = 0;
            clearFreshLocked();
            endEditing();
            return;
        case Qt::Key_End:
            if (!enterLocked()) return;
            top_ = lastTop_;
            cursorRow_ = kLastRegister;
            clearFreshLocked();
            endEditing();
            return;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            if (!enterLocked()) return;
            const int step = key == Qt::Key_Left ? -1 : 1;
            // Steps over hidden columns. If there is no visible one on that side, the cursor stays
            // where it is.
            for (int c = cursorColumn_ + step; c >= 0 && c < count; c += step) {
                if (!hidden(c)) {
                    cursorColumn_ = c;
                    break;
                }
            }
            endEditing();
            return;
        }
        default:
            break;
    }
    // Qt numbers the digit and letter keys consecutively and reports the same code for either
    // case, so a typed "c" enters "C".
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        typeChar(static_cast<char>('0' + (key - Qt::Key_0)));
    } else if (key >= Qt::Key_A && key <= Qt::Key_F && cursorColumn_ == kColumnHex) {
        typeChar(static_cast<char>('A' + (key - Qt::Key_A)));
    }
}

// Moves the top by whole pages until the cursor row is visible, then limits it. With 20 rows, top
// 0 and cursor 45 the top becomes 40. The test for zero rows is needed because steps of 0 would
// never end.
void regEditWndClass::afterKeyLocked() {
    if (shownRows_ > 0) {
        while (cursorRow_ < top_)
            top_ -= shownRows_;
        while (cursorRow_ >= top_ + shownRows_)
            top_ += shownRows_;
    }
    top_ = std::clamp(top_, 0, lastTop_);
    // The polling range follows the view from here; the caller sets wake after releasing the lock.
    context_->first = top_;
}

// ---- drawing ----

QString regEditWndClass::lineText(int line) const {
    // Returns a line of the table as text: 0 title, 1 status, 2 headings, from 3 on the rows from
    // top_. It takes the lock itself, so paintEvent calls it outside its own locked blocks.
    std::lock_guard<std::mutex> guard(context_->lock);
    char cell[kCellBufferSize];
    QString text;
    const int32_t kind = context_->kind;
    if (line == 0) {
        text = QString("%1 - Editing %2")
                   .arg(QString::fromLatin1(context_->title),
                        QString::fromStdString(FormatRoute(RouteOf(context_->route))));
        if (IsFileKind(kind)) text += QString(" file %1").arg(context_->file);
        return text;
    }
    if (line == 1) {
        const QString status = QString::fromLatin1(context_->statusText);
        if (context_->polling) return status;
        // The values stay as last read: the line says so instead of claiming they are current.
        if (status.isEmpty() || status == engine::kRunningNormally)
            return QString::fromLatin1(kPollingStoppedText);
        return QString("%1 - %2").arg(QString::fromLatin1(kPollingStoppedText), status);
    }
    const int32_t m = top_ + (line - kHeaderLines);
    for (int c = 0; c < columnCountLocked(); ++c) {
        if (c >= kEditorColumns) {
            const FormatColumn& column = formatColumn(c);
            const int width = FormatColumnWidth(column);
            if (line == 2)
                text += QString::fromStdString(FormatColumnHeading(column));
            else if (editing_ && c == cursorColumn_ && m == cursorRow_)
                text += QString(" %1").arg(QString::fromLatin1(editText_)).leftJustified(width);
            else
                text += QString::fromStdString(
                    FormatColumnCell(column, context_->registers, context_->fresh, m));
            continue;
        }
        if (line == 2) {
            text += hidden_[c] ? QString(" + ") : QString::fromLatin1(ColumnHeading(c, kind));
            continue;
        }
        if (hidden_[c]) {
            text += "   ";
            continue;
        }
        uint16_t value = IsCoilKind(kind) ? context_->coils[m] : context_->registers[m];
        if (editing_ && c == cursorColumn_ && m == cursorRow_) {
            text += QString(" %1")
                        .arg(QString::fromLatin1(editText_))
                        .leftJustified(kColumnWidths[c], ' ', true);
            continue;
        }
        // Rows already passed with Down show the value waiting in the run, not the one in the
        // cache, until the run is sent.
        if (editing_ && pending_ && c == cursorColumn_ && m >= pending_->first &&
            m < pending_->first + pending_->count)
            value = IsCoilKind(kind) ? pending_->data.bits[m - pending_->first]
                                     : pending_->data.words[m - pending_->first];
        FormatCell(cell, sizeof cell, c, kind, m, value, context_->fresh[m] != 0);
        text += QString::fromLatin1(cell).leftJustified(kColumnWidths[c], ' ');
    }
    return text;
}

// `row` counts from the top of the table, not from register 0. The scroll bar's strip is left out.
QRect regEditWndClass::rowRect(int32_t row) const {
    return QRect(0, (kHeaderLines + row) * charHeight_, width() - scroll_->width(), charHeight_);
}

// Compares the context with what noteHeaderLocked stored at the last paint. It is also true before
// the first paint, when nothing has been stored.
bool regEditWndClass::headerChangedLocked() const {
    const ShownHeader& h = shownHeader_;
    return !h.valid || h.polling != context_->polling || h.kind != context_->kind ||
           h.file != context_->file || std::memcmp(h.route, context_->route, sizeof h.route) != 0 ||
           std::strcmp(h.title.c_str(), context_->title) != 0 ||
           std::strcmp(h.status.c_str(), context_->statusText) != 0;
}

// Its fields must match the comparisons in headerChangedLocked: a field compared but not stored
// here would repaint the header at each tick.
void regEditWndClass::noteHeaderLocked() {
    ShownHeader& h = shownHeader_;
    h.valid = true;
    h.polling = context_->polling;
    h.kind = context_->kind;
    h.file = context_->file;
    std::memcpy(h.route, context_->route, sizeof h.route);
    h.title = context_->title;
    h.status = context_->statusText;
}

// Runs at each timer tick and asks for a repaint of just what differs from the screen. update()
// only schedules the paint, so calling it with the lock held is fine; repaint() would enter
// paintEvent at once, and that locks too.
void regEditWndClass::repaintChanged() {
    if (!isVisible()) return;
    std::lock_guard<std::mutex> guard(context_->lock);
    // Grey or black, and the columns, follow these: the whole table is drawn anew.
    if (shownHeader_.valid &&
        (shownHeader_.polling != context_->polling || shownHeader_.kind != context_->kind)) {
        update();
        return;
    }
    if (headerChangedLocked()) update(0, 0, width(), kHeaderLines * charHeight_);
    for (int32_t r = 0; r < shownRows_ && static_cast<size_t>(r) < shown_.size(); ++r) {
        const int32_t m = top_ + r;
        if (m > kLastRegister) break;
        if (rowChangedLocked(r, m)) update(rowRect(r));
    }
}

// r is the line on the screen, m the register it shows. The first test covers the row's own value;
// the rest compares the registers after it, because a value of several registers can change while
// its first register does not.
bool regEditWndClass::rowChangedLocked(int32_t r, int32_t m) const {
    const ShownRow& row = shown_[static_cast<size_t>(r)];
    const int32_t kind = context_->kind;
    const uint16_t value = IsCoilKind(kind) ? context_->coils[m] : context_->registers[m];
    if (row.index != m || row.kind != kind || row.value != value ||
        row.fresh != (context_->fresh[m] != 0))
        return true;
    // An added column's value also changes with the registers after the row's own.
    const int32_t after = IsCoilKind(kind) || formatCount_ == 0
                              ? 0
                              : std::min(options_->formats.widestSpan() - 1, kLastRegister - m);
    if (after != row.after) return true;
    for (int32_t i = 0; i < after; ++i)
        if (row.afterValues[i] != context_->registers[m + 1 + i] ||
            row.afterFresh[i] != (context_->fresh[m + 1 + i] != 0))
            return true;
    return false;
}

// Stores the following registers as they were when the row was painted, for the comparison in
// rowChangedLocked.
void regEditWndClass::noteRowAfterLocked(int32_t r, int32_t m) {
    ShownRow& row = shown_[static_cast<size_t>(r)];
    row.after = IsCoilKind(context_->kind) || formatCount_ == 0
                    ? 0
                    : std::min(options_->formats.widestSpan() - 1, kLastRegister - m);
    for (int32_t i = 0; i < row.after; ++i) {
        row.afterValues[i] = context_->registers[m + 1 + i];
        row.afterFresh[i] = context_->fresh[m + 1 + i] != 0;
    }
}

// Paints only the exposed rows. The header goes first, in steps that take the lock separately
// because lineText locks; the rows then use one lock to the end, so they show one state of the
// cache.
void regEditWndClass::paintEvent(QPaintEvent* event) {
    const QRect area = event->rect();
    QPainter painter(this);
    painter.setFont(font());
    const QPalette& p = palette();
    const QColor windowBack = p.color(QPalette::Base), windowText = p.color(QPalette::Text);
    const QColor selectBack = p.color(QPalette::Highlight);
    const QColor selectText = p.color(QPalette::HighlightedText);
    const QColor headerBack = p.color(QPalette::Button), headerText = p.color(QPalette::ButtonText);
    // Values that are no longer refreshed (polling stopped) are drawn in grey.
    const QColor frozenText = p.color(QPalette::Disabled, QPalette::Text) != windowText
                                  ? p.color(QPalette::Disabled, QPalette::Text)
                                  : p.color(QPalette::Mid);
    const int ascent = QFontMetrics(font()).ascent();
    const int right = columns_ * charWidth_;
    // Covers the parts no cell reaches, such as the space below the last row and right of the
    // columns.
    painter.fillRect(area, windowBack);
    if (area.top() < kHeaderLines * charHeight_) {
        {
            // Noted before the texts are taken: a change in between shows at the next tick.
            std::lock_guard<std::mutex> guard(context_->lock);
            noteHeaderLocked();
        }
        painter.fillRect(0, 0, right, kHeaderLines * charHeight_, headerBack);
        painter.setPen(headerText);
        // The header texts are short-lived; the register rows below are drawn cell by cell.
        for (int line = 0; line < 3; ++line)
            painter.drawText(0, line * charHeight_ + ascent, lineText(line));
    }

    std::lock_guard<std::mutex> guard(context_->lock);
    const int32_t kind = context_->kind;
    const bool coils = IsCoilKind(kind);
    const bool frozen = !context_->polling;
    // Pixels to rows: with characters 16 high, an area from y 80 to 95 gives 80 / 16 - 3 = 2 and
    // 95 / 16 - 3 = 2, one row. An area starting in the header gives a negative number, raised to
    // 0.
    const int32_t firstRow = std::max(0, area.top() / charHeight_ - kHeaderLines);
    const int32_t lastRow =
        std::min<int32_t>({shownRows_ - 1, area.bottom() / charHeight_ - kHeaderLines,
                           static_cast<int32_t>(shown_.size()) - 1});
    char cell[kCellBufferSize];
    int32_t selectedFirst, selectedLast;
    selectedRows(&selectedFirst, &selectedLast);
    const bool rowsSelected = selectionAnchor_ >= 0;
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        const int32_t m = top_ + r;
        if (m > kLastRegister) break;
        ShownRow& row = shown_[static_cast<size_t>(r)];
        const uint16_t stored = coils ? context_->coils[m] : context_->registers[m];
        const bool fresh = context_->fresh[m] != 0;
        // A row's texts are built again only when what it shows changed.
        if (row.index != m || row.kind != kind || row.value != stored || row.fresh != fresh) {
            row.index = m;
            row.kind = kind;
            row.value = stored;
            row.fresh = fresh;
            // All built-in columns are formatted, hidden ones too, so bringing a column back needs
            // no rebuild.
            for (int c = 0; c < ColumnsOfKind(kind); ++c)
                FormatCell(row.cells[c], kCellBufferSize, c, kind, m, stored, fresh);
            ++rowTextsBuilt_;
        }
        // Recorded for each painted row even if its own value is unchanged: the added cells below
        // are formatted from the cache on each paint, and the record must match what they showed.
        noteRowAfterLocked(r, m);
        ++rowsPainted_;
        const int y = (kHeaderLines + r) * charHeight_;
        int x = 0;
        for (int c = 0; c < columnCountLocked(); ++c) {
            if (hidden(c)) {
                x += kHiddenColumnWidth;
                continue;
            }
            if (c >= kEditorColumns) {
                const FormatColumn& column = formatColumn(c);
                const int width = FormatColumnWidth(column);
                const bool cursor = m == cursorRow_ && c == cursorColumn_;
                painter.fillRect(x * charWidth_, y, width * charWidth_, charHeight_,
                                 cursor ? selectBack : windowBack);
                painter.setPen(cursor ? selectText : frozen ? frozenText : windowText);
                if (editing_ && cursor)
                    painter.drawText((x + 1) * charWidth_, y + ascent, QLatin1String(editText_));
                else
                    painter.drawText(x * charWidth_, y + ascent,
                                     QString::fromStdString(FormatColumnCell(
                                         column, context_->registers, context_->fresh, m)));
                x += width;
                continue;
            }
            const int width = kColumnWidths[c];
            const bool pendingCell = editing_ && pending_ && c == cursorColumn_ &&
                                     m >= pending_->first && m < pending_->first + pending_->count;
            const bool cursor = m == cursorRow_ && c == cursorColumn_;
            // Rows selected with Shift show it on their address.
            const bool rowSelected =
                rowsSelected && c == kColumnAddress && m >= selectedFirst && m <= selectedLast;
            const bool selected = cursor || pendingCell || rowSelected;
            painter.fillRect(x * charWidth_, y, width * charWidth_, charHeight_,
                             selected ? selectBack : windowBack);
            // Addresses are never stale and waiting values are the user's own, so neither turns
            // grey when polling stops.
            const bool grey = frozen && c != kColumnAddress && !pendingCell;
            painter.setPen(selected ? selectText : grey ? frozenText : windowText);
            if (editing_ && cursor) {
                painter.drawText((x + 1) * charWidth_, y + ascent, QLatin1String(editText_));
            } else if (pendingCell) {
                const uint16_t value = coils ? pending_->data.bits[m - pending_->first]
                                             : pending_->data.words[m - pending_->first];
                FormatCell(cell, sizeof cell, c, kind, m, value, fresh);
                painter.drawText(x * charWidth_, y + ascent, QLatin1String(cell));
            } else {
                painter.drawText(x * charWidth_, y + ascent, QLatin1String(row.cells[c]));
            }
            x += width;
        }
    }
    // Drawn last, as the cells' background fills would cover anything painted before them.
    paintPlotMarksLocked(painter);
}

// ---- dump and screenshot ----

bool regEditWndClass::dumpToCsv(const DumpRange& range) {
    // Reads the whole range in one job, then writes a line per register. Opening the file first
    // means that a path that cannot be written causes no traffic to the device. It must be called
    // without the lock: it takes it for the request's fields and then waits for the job.
    QFile out(range.file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        ShowError(this, "Error", "Failed to open file");
        return false;
    }
    auto job = std::make_unique<engine::RegisterRequest>();
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        job->kind = context_->kind;
        job->file = context_->file;
        CopyRoute(job->route, context_->route);
    }
    const bool fileKind = IsFileKind(job->kind);
    // Shown addresses become 0-based indices, in either order: 10 and 1 in a 4x dump give 0 to 9,
    // ten rows. 6x addresses are indices already.
    const int32_t start = std::min(range.start, range.end) - (fileKind ? 0 : 1);
    const int32_t end = std::max(range.start, range.end) - (fileKind ? 0 : 1);
    const int32_t rows = end - start + 1;
    // The added columns' values on the last rows take registers after the range.
    const bool formatted = formatCount_ > 0 && !IsCoilKind(job->kind);
    // Further registers are read but get no lines. With a widest span of 4 and end 9, three more
    // are read, 13 in all; at register 65535 there are none to add.
    const int32_t after =
        formatted ? std::min(options_->formats.widestSpan() - 1, kLastRegister - end) : 0;
    job->first = start;
    job->count = rows + std::max(after, 0);
    // Set before the submit: WaitForJob returns as soon as busy is clear, and would otherwise
    // return before the job has begun. The job must stay alive until then.
    job->busy.store(true, std::memory_order_release);
    engine::submitRead(context_, job.get());
    WaitForJob(job.get());
    // A failed read writes no lines: a dump of values that were never read would mislead.
    if (job->result != 0) {
        out.remove();
        ShowError(
            this, "Error",
            QString("Reading the range failed: %1").arg(engine::modbusStatusText(job->result)));
        return false;
    }
    char line[kCsvLineSize];
    for (int32_t i = 0; i < rows; ++i) {
        const uint16_t value = IsCoilKind(job->kind) ? job->data.bits[i] : job->data.words[i];
        const size_t n =
            FormatCsvLine(line, job->kind, start + i + (fileKind ? 0 : 1), value, hidden_);
        // Without added columns the line goes out as FormatCsvLine made it.
        if (!formatted) {
            out.write(line, static_cast<qint64>(n));
            continue;
        }
        // The added columns follow as fields of their own, after the line's own fields.
        std::string text(line, n - 1);
        for (int f = 0; f < formatCount_; ++f) {
            // `text` is the line without its line end. The binary field has no comma after it, the
            // other fields do, so a comma is added only when missing; a second one would make an
            // empty field.
            if (text.back() != ',') text += ',';
            std::string field;
            // A value reaching past the registers read stays an empty field. In a dump that ends
            // at the last register, a two-register format is empty on the last row.
            if (i + formatColumns_[f].span <= job->count)
                FormatValueText(formatColumns_[f], job->data.words, i, &field);
            text += CsvField(field);
        }
        text += '\n';
        out.write(text.data(), static_cast<qint64>(text.size()));
    }
    return true;
}

bool regEditWndClass::takeLcdScreenshot(const QString& file) {
    // Two requests in sequence on one job: the command that makes the device provide its picture,
    // then the read of the 512 records that hold it. The question to the user is asked by
    // viewCommand, not here. If the file cannot be opened, it returns false before anything is
    // sent.
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    auto job = std::make_unique<engine::RegisterRequest>();
    {
        std::lock_guard<std::mutex> guard(context_->lock);
        CopyRoute(job->route, context_->route);
    }
    job->kind = engine::kKindHolding;
    job->first = kCommandRegisterIndex;
    job->count = 1;
    job->data.words[0] = kLcdPictureCommand;
    // Sent as a single-register write, whatever the context's setting for multiple writes is.
    job->multiple = false;
    job->busy.store(true, std::memory_order_release);
    engine::submitWrite(context_, job.get());
    WaitForJob(job.get());
    // The picture is read only after the command succeeded; otherwise the first result is kept and
    // reported below.
    if (job->result == 0) {
        job->kind = engine::kKindFileRecords;
        job->file = kLcdFile;
        job->first = 0;
        job->count = kLcdRegisters;
        // The job is used again, so started is reset and busy set once more before the second
        // submit; with busy clear, the wait would end at once and the buffer would not yet hold
        // the picture.
        job->started = false;
        job->busy.store(true, std::memory_order_release);
        engine::submitRead(context_, job.get());
        WaitForJob(job.get());
    }
    // No picture is kept from a device that refused the command or the read.
    if (job->result != 0) {
        out.remove();
        ShowError(this, "Error",
                  QString("The LCD picture could not be read: %1")
                      .arg(engine::modbusStatusText(job->result)));
        return false;
    }
    LcdBitmap bitmap;
    BuildLcdBitmap(job->data.words, &bitmap);
    return out.write(reinterpret_cast<const char*>(bitmap.data()), kLcdBitmapSize) ==
           static_cast<qint64>(kLcdBitmapSize);
}

}  // namespace tsltool

namespace tsltool {

// The counterpart of enterLocked for added columns, with the same two steps and the same meaning
// of false. A value here spans several registers and is sent as one write, so there are no runs
// over several rows.
bool regEditWndClass::enterFormatLocked() {
    const FormatColumn& column = formatColumn(cursorColumn_);
    if (!editing_) {
        std::string value;
        FormatValueText(column, context_->registers, cursorRow_, &value);
        std::snprintf(editText_, sizeof editText_, "%s", value.c_str());
        editing_ = true;
        beginPendingLocked();
        return true;
    }
    // Tested before the conversion: a value starting on the last register with a span of 2 would
    // need a register that does not exist.
    if (cursorRow_ + column.span > engine::kCacheEntries) {
        refusal_ = QString("The %1 value at address %2 would reach past the last register.")
                       .arg(FormatMenuText(column.format))
                       .arg(ShownAddress(context_->kind, cursorRow_));
        return false;
    }
    // Sized by the last entry of kTextSpans, which therefore has to be at least as large as any
    // column's span; the conversion and the copy below use column.span words of it.
    uint16_t words[kTextSpans[std::size(kTextSpans) - 1]] = {};
    const register_values::Entry fit = register_values::EntryToRegisters(
        column.format, column.order, editText_, words, static_cast<size_t>(column.span));
    // A refused text leaves editing_ set, so the user can correct it in place.
    if (fit != register_values::Entry::kFits) {
        refusal_ = QString("The %1 column takes %2.")
                       .arg(FormatMenuText(column.format),
                            QString::fromStdString(register_values::WhatFits(
                                column.format, static_cast<size_t>(column.span))));
        return false;
    }
    editing_ = false;
    // Started again so that the job begins at the cursor row with no values, then filled with the
    // registers in the column's word order.
    beginPendingLocked();
    std::copy(words, words + column.span, pending_->data.words);
    pending_->count = column.span;
    queuePendingLocked();
    // Every register of the value shows dashes until it has been read back.
    std::memset(context_->fresh + cursorRow_, 0, static_cast<size_t>(column.span));
    return true;
}

// Returns true when the character was used, which includes one refused for length; false hands the
// key to keyLocked. Only printable ASCII is taken, since the text is kept as single chars.
bool regEditWndClass::typeFormatLocked(QChar typed) {
    const char16_t c = typed.unicode();
    if (c < u' ' || c > u'~') return false;
    if (!editing_) {
        editText_[0] = static_cast<char>(c);
        editText_[1] = '\0';
        editing_ = true;
        beginPendingLocked();
        return true;
    }
    const FormatColumn& column = formatColumn(cursorColumn_);
    // Two cells fewer than the column's width, the same margin EditLimit leaves in the built-in
    // columns.
    const size_t limit = static_cast<size_t>(FormatColumnWidth(column) - 2);
    const size_t length = std::strlen(editText_);
    if (length < limit) {
        editText_[length] = static_cast<char>(c);
        editText_[length + 1] = '\0';
    } else {
        refusal_ = QString("The %1 column takes at most %2 characters.")
                       .arg(FormatMenuText(column.format))
                       .arg(limit);
    }
    return true;
}

void regEditWndClass::selectedRows(int32_t* first, int32_t* last) const {
    // A negative anchor means no selection, and the cursor row alone is returned. The anchor may
    // lie below the cursor: 12 with the cursor on 7 gives 7 to 12, both included.
    const int32_t anchor = selectionAnchor_ < 0 ? cursorRow_ : selectionAnchor_;
    *first = std::min(anchor, cursorRow_);
    *last = std::max(anchor, cursorRow_);
}

// The texts of the visible columns for one row, or their headings when row is -1, so headings and
// values line up under the same rules for hidden columns.
QStringList regEditWndClass::rowCellsLocked(int32_t row) const {
    QStringList cells;
    const int32_t kind = context_->kind;
    char cell[kCellBufferSize];
    for (int c = 0; c < columnCountLocked(); ++c) {
        if (hidden(c)) continue;
        if (c >= kEditorColumns) {
            const FormatColumn& column = formatColumn(c);
            if (row < 0) {
                cells << QString::fromStdString(FormatColumnHeading(column)).trimmed();
                continue;
            }
            // Every register of the value must have been read. The bound is tested first, which
            // keeps all_of from running past the flags on the last rows.
            const bool fresh =
                row + column.span <= engine::kCacheEntries &&
                std::all_of(context_->fresh + row, context_->fresh + row + column.span,
                            [](uint8_t f) { return f != 0; });
            std::string value;
            // Text keeps its own spaces; a value not yet read is copied as its dashes.
            if (fresh && FormatValueText(column, context_->registers, row, &value))
                cells << QString::fromStdString(value);
            else
                cells << QString::fromStdString(
                             FormatColumnCell(column, context_->registers, context_->fresh, row))
                             .trimmed();
            continue;
        }
        if (row < 0) {
            cells << QString::fromLatin1(ColumnHeading(c, kind)).trimmed();
            continue;
        }
        const uint16_t value = IsCoilKind(kind) ? context_->coils[row] : context_->registers[row];
        FormatCell(cell, sizeof cell, c, kind, row, value, context_->fresh[row] != 0);
        cells << QString::fromLatin1(cell).trimmed();
    }
    return cells;
}

// One heading line and a line per selected row, with tabs between the cells, as spreadsheets paste
// them. The lock is held across all rows, so a poll cannot change values between two lines.
QString regEditWndClass::selectionText() const {
    int32_t first, last;
    selectedRows(&first, &last);
    std::lock_guard<std::mutex> guard(context_->lock);
    QString text = rowCellsLocked(-1).join('\t') + '\n';
    for (int32_t row = first; row <= last; ++row)
        text += rowCellsLocked(row).join('\t') + '\n';
    return text;
}

void regEditWndClass::copySelection() {
    QGuiApplication::clipboard()->setText(selectionText());
}

}  // namespace tsltool
