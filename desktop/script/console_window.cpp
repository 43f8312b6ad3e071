#include "desktop/script/console_window.h"

#include "desktop/script/console_text.h"

namespace tsltool::script {

ConsoleWindow::ConsoleWindow(QWidget* parent) : QPlainTextEdit(parent) {
    // Scripts write here; typing into it would be lost at the next print anyway.
    setReadOnly(true);
    setFrameShadow(QFrame::Sunken);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setGeometry(0, 0, 100, 100);
}

void ConsoleWindow::printLine(std::string_view line) {
    text_ = PrependConsoleLine(text_, line);
    QString shown = QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(shown);
}

}  // namespace tsltool::script
