/*
 * Shows error boxes through one sink shared by the whole program, and falls back to a real modal
 * box whenever no sink is set.
 */
#include "desktop/ui/message_box.h"

#include <QMessageBox>

namespace tsltool {
namespace {

ErrorSink& Sink() {
    static ErrorSink sink;
    return sink;
}

}  // namespace

void ShowError(QWidget* owner, const QString& caption, const QString& text) {
    if (Sink()) {
        Sink()(owner, caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

void SetErrorSink(ErrorSink sink) {
    Sink() = std::move(sink);
}

}  // namespace tsltool
