// The console text window of a device window: output only, the newest line at the top.
#pragma once
#include <string>
#include <string_view>

#include <QPlainTextEdit>

namespace tsltool::script {

class ConsoleWindow : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit ConsoleWindow(QWidget* parent = nullptr);

    // The text with its CR LF line ends, as the scripts wrote it.
    const std::string& consoleText() const { return text_; }
    void printLine(std::string_view line);

  private:
    // Kept beside the widget's own document so that the line ends and the cut are exact.
    std::string text_;
};

}  // namespace tsltool::script
