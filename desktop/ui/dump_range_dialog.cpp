/*
 * Asks for a CSV file and an address range in a modal dialog and hands both back through the
 * caller's DumpRange. That struct presets the fields and is overwritten in one assignment, after
 * OK has passed every check, so a cancelled dialog or a rejected entry leaves it untouched. The
 * two address functions supply the limits for the kind, and the OK handler holds the typed numbers
 * against them.
 */
#include "desktop/ui/dump_range_dialog.h"

#include <utility>

#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/engine/device_context.h"
#include "desktop/ui/message_box.h"

namespace tsltool {
namespace {

// Wide enough for a full path to show in the file field.
constexpr int kDialogMinimumWidth = 720;

}  // namespace

int32_t FirstShownAddress(int32_t kind) {
    return kind == engine::kKindFileRecords ? 0 : 1;
}

int32_t LastShownAddress(int32_t kind) {
    return kind == engine::kKindFileRecords ? 65535 : 65536;
}

bool AskDumpRange(QWidget* parent, int32_t kind, DumpRange* range) {
    QDialog dialog(parent);
    dialog.setWindowTitle("Dump register range");
    dialog.setMinimumWidth(kDialogMinimumWidth);

    auto* file = new QComboBox(&dialog);
    file->setObjectName("csvFile");
    file->setEditable(true);
    file->setEditText(range->file);
    file->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Model and completer are children of the dialog, so they go when it leaves scope.
    auto* model = new QFileSystemModel(&dialog);
    model->setRootPath(QString());
    file->setCompleter(new QCompleter(model, &dialog));
    auto* browse = new QPushButton("Browse...", &dialog);
    browse->setObjectName("browse");
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, file] {
        const QString chosen = QFileDialog::getSaveFileName(
            &dialog, "CSV File", file->currentText(), "CSV Files (*.csv);;All Files (*)");
        // An empty name means the chooser was cancelled; the text already typed then stays.
        if (!chosen.isEmpty()) file->setEditText(chosen);
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file, 1);
    fileRow->addWidget(browse);

    auto* start = new QLineEdit(QString::number(range->start), &dialog);
    start->setObjectName("start");
    auto* end = new QLineEdit(QString::number(range->end), &dialog);
    end->setObjectName("end");
    auto* addresses = new QGroupBox("Address Range", &dialog);
    auto* form = new QFormLayout(addresses);
    form->addRow("Start", start);
    form->addRow("End", end);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(&dialog);
    auto* fileForm = new QFormLayout;
    fileForm->addRow("CSV File", fileRow);
    layout->addLayout(fileForm);
    layout->addWidget(addresses);
    layout->addWidget(buttons);

    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing locals by reference works because exec() runs this handler before the function
    // returns.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        bool okStart = false, okEnd = false;
        int32_t s = start->text().trimmed().toInt(&okStart);
        int32_t e = end->text().trimmed().toInt(&okEnd);
        // Once ordered, one test of the lower end and one of the upper cover both numbers: 10 and
        // 3 become 3 to 10.
        if (okStart && okEnd && e < s) std::swap(s, e);
        // The range is in the addresses the editor shows for this kind.
        if (!okStart || !okEnd || s < FirstShownAddress(kind) || e > LastShownAddress(kind)) {
            ShowError(&dialog, QString(), "A valid number is required");
            return;
        }
        *range = {file->currentText(), s, e};
        // Reached only with a valid range; the early return above keeps the dialog open for
        // another try.
        dialog.accept();
    });
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace tsltool
