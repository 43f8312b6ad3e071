/*
 * Shows one connection's frames as they arrive. The constructor attaches a TrafficLog to the
 * connection's wire tap, and a timer calls refresh(), which moves the lines from next_ on out of
 * the log into the text list, so the widgets are touched only on the user-interface thread. A
 * static map, filled by the constructor and cleaned by the destructor, lets showFor() find a
 * window that is already open. Closing the window runs the destructor, which ends the listening
 * and the hold on the connection.
 */
#include "desktop/ui/traffic_window.h"

#include <map>

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/engine/plc_connection.h"
#include "desktop/engine/wire_tap.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/message_box.h"

namespace tsltool {

namespace {

// The open windows by connection; user-interface thread only.
std::map<const engine::PLCConnection*, TrafficWindow*>& OpenWindows() {
    static std::map<const engine::PLCConnection*, TrafficWindow*> windows;
    return windows;
}

}  // namespace

// pool_ stays null unless retain() succeeded, so the destructor gives back only a hold that was
// really taken. With a null connection there is no tap, and the window just stays empty.
TrafficWindow::TrafficWindow(engine::PLCConnection* connection, const QString& description,
                             ConnectionPool* pool, QWidget* parent)
    : QWidget(parent, Qt::Window),
      connection_(connection),
      tap_(connection != nullptr ? connection->wireTap() : nullptr),
      pool_(pool != nullptr && pool->retain(connection) ? pool : nullptr),
      log_(std::make_unique<TrafficLog>(CurrentDayOffsetMicros())) {
    // Without this a closed window would only be hidden, still listening, still in the map and
    // still holding the connection.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString("Traffic - %1").arg(description));
    setObjectName("traffic");

    list_ = new QPlainTextEdit(this);
    list_->setObjectName("lines");
    list_->setReadOnly(true);
    list_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The view drops its oldest paragraphs beyond this number, so a long session can't grow it
    // without limit.
    list_->setMaximumBlockCount(static_cast<int>(TrafficLog::kCapacity));
    list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    counters_ = new QLabel(this);
    counters_->setObjectName("counters");
    pause_ = new QPushButton("&Pause", this);
    pause_->setObjectName("pause");
    pause_->setCheckable(true);
    auto* clear = new QPushButton("C&lear", this);
    clear->setObjectName("clear");
    auto* save = new QPushButton("&Save...", this);
    save->setObjectName("save");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(counters_, 1);
    buttons->addWidget(pause_);
    buttons->addWidget(clear);
    buttons->addWidget(save);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(list_, 1);
    resize(760, 420);

    connect(pause_, &QPushButton::toggled, this, [this](bool on) { setPaused(on); });
    connect(clear, &QPushButton::clicked, this, [this] { clearTraffic(); });
    connect(save, &QPushButton::clicked, this, [this] { saveClicked(); });

    if (tap_ != nullptr) {
        log_->setTimeoutTotal(tap_->timeouts());
        log_->clear();  // timeouts before the window opened are not its own
        // Attached only after the log has its starting total, since from here on frames can come
        // in.
        tap_->frames().attach(log_.get());
    }
    // A second window built directly for the same connection takes over the entry.
    if (connection_ != nullptr) OpenWindows()[connection_] = this;
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    timer_->start(kRefreshMs);
    refresh();
}

TrafficWindow::~TrafficWindow() {
    // Once detached no thread calls the log any more, and the tap is free again.
    if (tap_ != nullptr) tap_->frames().detach(log_.get());
    auto& windows = OpenWindows();
    auto found = windows.find(connection_);
    // Erases the entry only if it is still this window's own; a later window may have replaced it.
    if (found != windows.end() && found->second == this) windows.erase(found);
    // Comes after the detach above, because the tap was obtained from the connection that this
    // hold keeps.
    if (pool_ != nullptr) pool_->release(connection_);
}

TrafficWindow* TrafficWindow::windowOf(const engine::PLCConnection* connection) {
    auto& windows = OpenWindows();
    auto found = windows.find(connection);
    return found != windows.end() ? found->second : nullptr;
}

// description and parent matter only when a window is made; one already open keeps its title and
// owner.
TrafficWindow* TrafficWindow::showFor(engine::PLCConnection* connection, const QString& description,
                                      QWidget* parent) {
    TrafficWindow* window = windowOf(connection);
    if (window == nullptr)
        window = new TrafficWindow(connection, description, &ConnectionPool::instance(), parent);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void TrafficWindow::refresh() {
    if (tap_ != nullptr) log_->setTimeoutTotal(tap_->timeouts());
    counters_->setText(countersText());
    const std::vector<std::string> lines = log_->linesFrom(next_, &next_);
    // The counters are already up to date here, and the scroll position stays untouched.
    if (lines.empty()) return;
    QScrollBar* bar = list_->verticalScrollBar();
    // Must be read before the append, which raises the maximum. A bar at 300 of 300 follows to the
    // new end, say 320, while one at 120 is put back to 120.
    const bool following = bar->value() == bar->maximum();
    const int kept = bar->value();
    QString text;
    for (const std::string& line : lines) {
        // Separators go between lines only; a trailing one would show as a blank paragraph.
        if (!text.isEmpty()) text += '\n';
        text += QString::fromStdString(line);
    }
    // One paragraph per line, added in one go; the view keeps the last kCapacity of them.
    list_->appendPlainText(text);
    bar->setValue(following ? bar->maximum() : kept);
}

QString TrafficWindow::countersText() const {
    const TrafficCounters c = log_->counters();
    // arg() fills the lowest marker left, so the calls must keep the order of the numbers.
    return QString(
               "Requests %1   Replies %2   Timeouts %3   Exceptions %4   Bad checks %5   "
               "Dropped bytes %6")
        .arg(c.requests)
        .arg(c.replies)
        .arg(c.timeouts)
        .arg(c.exceptions)
        .arg(c.badChecks)
        .arg(c.droppedBytes);
}

void TrafficWindow::setPaused(bool paused) {
    log_->setPaused(paused);
    // setChecked() emits toggled, which calls this method again; by then the states match, so it
    // goes no deeper.
    if (pause_->isChecked() != paused) pause_->setChecked(paused);
    pause_->setText(paused ? "&Resume" : "&Pause");
}

void TrafficWindow::clearTraffic() {
    log_->clear();
    list_->clear();
    // Updates the counters now instead of at the next tick.
    refresh();
}

// Saves from the log, so frames not yet moved to the list are included. QSaveFile writes to a
// temporary file and replaces the target in commit(), so a failure leaves an existing file as it
// was. It also remembers a failed write and makes commit() fail, which is why the writes are not
// checked one by one.
bool TrafficWindow::saveTo(const QString& path, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error) *error = file.errorString();
        return false;
    }
    for (const std::string& line : log_->lines()) {
        file.write(line.data(), static_cast<qint64>(line.size()));
        file.write("\n", 1);
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

void TrafficWindow::saveClicked() {
    const QString path = chooseSaveFile
                             ? chooseSaveFile()
                             : QFileDialog::getSaveFileName(this, "Save Traffic", QString(),
                                                            "Text files (*.txt);;All Files (*)");
    if (path.isEmpty()) return;
    QString error;
    if (!saveTo(path, &error))
        ShowError(this, windowTitle(), QString("Could not save %1: %2").arg(path, error));
}

}  // namespace tsltool
