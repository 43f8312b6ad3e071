// The script console as a device window shows it: the console's text with a line under it
// where a Lua statement is typed and run with Enter (Up and Down walk the statements typed
// before), and Escape that stops a running script.
#pragma once
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "desktop/script/console_window.h"

namespace tsltool::script {

struct ScriptHost;

// The input line: Up and Down bring back earlier statements; the rest is a QLineEdit's.
class ScriptInputLine : public QLineEdit {
    Q_OBJECT
  public:
    explicit ScriptInputLine(QWidget* parent = nullptr);
    // Notes a statement that was run; an empty one or a repeat of the last is not kept twice.
    void remember(const QString& statement);
    const QStringList& history() const { return history_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QStringList history_;
    int position_ = 0;  // history_.size() is the line being typed
    QString typed_;     // what stood on the line before Up was first pressed
};

class ScriptConsolePanel : public QWidget {
    Q_OBJECT
  public:
    explicit ScriptConsolePanel(QWidget* parent = nullptr);

    // The host the panel runs on; until it is set, statements are refused with a message.
    void setHost(ScriptHost* host) { host_ = host; }
    ConsoleWindow* console() const { return console_; }
    ScriptInputLine* input() const { return input_; }

    // Runs the statement on the input line and clears it (Enter).
    void runInputLine();
    // Reads a .lua file and runs it; a file that cannot be read is reported on the console.
    void runFile(const QString& path);
    // Stops the running script (Escape); nothing when none runs.
    void stopScript();
    bool scriptRunning() const;

  signals:
    // A chunk started here has ended, whether it finished, failed or was stopped.
    void scriptFinished();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    bool start(const std::string& chunk, const std::string& name);

    ConsoleWindow* console_;
    ScriptInputLine* input_;
    ScriptHost* host_ = nullptr;
};

}  // namespace tsltool::script
