/*
 * Joins a line editor with a history, a text window and the script runner of a host that is set
 * later. A typed statement or a file is echoed to the console and then goes through start(), which
 * hands it to the runner's worker thread. The end of the chunk comes back as a queued call that
 * emits scriptFinished on the user-interface thread. The host is not owned here, so each use of it
 * checks for null first.
 */
#include "desktop/script/console_panel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>

#include "desktop/script/script_console.h"

namespace tsltool::script {

ScriptInputLine::ScriptInputLine(QWidget* parent) : QLineEdit(parent) {}

void ScriptInputLine::remember(const QString& statement) {
    if (!statement.isEmpty() && (history_.isEmpty() || history_.last() != statement))
        history_.append(statement);
    // Done for a repeat as well: the next Up starts from the newest statement again.
    position_ = static_cast<int>(history_.size());
    typed_.clear();
}

void ScriptInputLine::keyPressEvent(QKeyEvent* event) {
    const int last = static_cast<int>(history_.size());
    // With two statements, Up shows index 1, then index 0; a further Up falls through to
    // QLineEdit, as does Down on the line being typed.
    if (event->key() == Qt::Key_Up && position_ > 0) {
        // Saved only when leaving the typed line. Edits made to a recalled statement are not
        // stored, and the next Up or Down that moves replaces them.
        if (position_ == last) typed_ = text();
        setText(history_[--position_]);
        return;
    }
    if (event->key() == Qt::Key_Down && position_ < last) {
        ++position_;
        setText(position_ == last ? typed_ : history_[position_]);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

ScriptConsolePanel::ScriptConsolePanel(QWidget* parent)
    : QWidget(parent), console_(new ConsoleWindow(this)), input_(new ScriptInputLine(this)) {
    console_->setObjectName("consoleText");
    input_->setObjectName("scriptLine");
    input_->setPlaceholderText("Lua statement; Enter runs it, Escape stops a script");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(console_, 1);
    layout->addWidget(input_);
    setFocusProxy(input_);
}

bool ScriptConsolePanel::scriptRunning() const {
    return host_ != nullptr && host_->runner.running();
}

// The one way to the runner. False means that the chunk was not taken, and the reason is then
// already on the console.
bool ScriptConsolePanel::start(const std::string& chunk, const std::string& name) {
    if (host_ == nullptr) {
        console_->printLine("The script console is not connected");
        return false;
    }
    // The panel can be destroyed before the queued call runs, so the callback holds a guarded
    // pointer and tests it on the user-interface thread.
    QPointer<ScriptConsolePanel> self(this);
    const bool started = host_->runner.start(chunk, name, [self] {
        // On the worker thread: the signal is sent from the user-interface thread, after the
        // lines the script printed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) emit self->scriptFinished();
            },
            Qt::QueuedConnection);
    });
    if (!started) console_->printLine("A script is running: Escape stops it");
    return started;
}

void ScriptConsolePanel::runInputLine() {
    const QString statement = input_->text();
    if (statement.trimmed().isEmpty()) return;
    console_->printLine(("> " + statement).toStdString());
    // A refused statement stays on the line, ready for another Enter, and does not enter the
    // history.
    if (start(statement.toStdString(), "=console")) {
        input_->remember(statement);
        input_->clear();
    }
}

void ScriptConsolePanel::runFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        console_->printLine(
            QString("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
        return;
    }
    const QByteArray chunk = file.readAll();
    console_->printLine(("> run " + QFileInfo(path).fileName()).toStdString());
    // Lua shows a chunk name after "@" as a file name and one after "=" as it stands, so error
    // messages name the file here and "console" for typed statements.
    start(chunk.toStdString(), ("@" + QFileInfo(path).fileName()).toStdString());
}

void ScriptConsolePanel::stopScript() {
    // Only a request: the call returns at once. A script waiting in a device call goes on until
    // its job has finished, because that wait looks at the closing flag alone.
    if (host_ != nullptr) host_->runner.interrupt();
}

void ScriptConsolePanel::keyPressEvent(QKeyEvent* event) {
    // Enter reaches the panel from the input line, or from the container when the frame took
    // it first; Escape from wherever the focus is in the panel.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            runInputLine();
            return;
        case Qt::Key_Escape:
            stopScript();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void ScriptConsolePanel::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    input_->setFocus();
}

}  // namespace tsltool::script
