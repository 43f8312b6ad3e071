// The frame's Preserve Desktop and Restore Desktop commands.
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>

#include "desktop/ui/app_texts.h"
#include "desktop/ui/desktop_file.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/settings_store.h"
#include "desktop/ui/view_options.h"

namespace tsltool {
namespace {

QString ShowDesktopFileDialog(QWidget* owner, bool save, const QString& initial) {
    const QString filters = "TSLTool Desktop (*.tsd);;All Files (*)";
    // The name the dialog hands back is at most 255 characters, as its buffer was.
    const QString chosen =
        save ? QFileDialog::getSaveFileName(owner, "File to Transfer", initial, filters)
             : QFileDialog::getOpenFileName(owner, "File to Transfer", initial, filters);
    return chosen.left(255);
}

QString ChooseFile(mainWndClass* frame, bool save) {
    QString initial;
    {
        std::unique_ptr<QSettings> store = OpenSettingsStore();
        initial = LoadDesktopFileValue(*store);
    }
    return frame->chooseDesktopFile ? frame->chooseDesktopFile(save, initial)
                                    : ShowDesktopFileDialog(frame, save, initial);
}

}  // namespace

void mainWndClass::preserveDesktop() {
    QMdiSubWindow* active = mdi_->activeSubWindow();
    if (active == nullptr) return;
    // The cycle starts with the active window and visits every child once; the active window
    // stays active.
    const QList<QMdiSubWindow*> subs = mdi_->subWindowList(QMdiArea::CreationOrder);
    const qsizetype start = std::max<qsizetype>(subs.indexOf(active), 0);
    std::vector<ConnectionSettings> records;
    std::vector<std::string> views;
    for (qsizetype i = 0; i < subs.size(); ++i) {
        const auto* device =
            qobject_cast<deviceWndClass*>(subs[(start + i) % subs.size()]->widget());
        // Windows that never passed their page checks have no magic and are left out.
        if (device == nullptr || device->settings().magic != kSettingsMagic) continue;
        records.push_back(device->settings());
        records.back().autoConnect = 1;
        views.push_back(ViewOptionsText(device->viewOptions()));
    }
    const QString chosen = ChooseFile(this, true);
    if (chosen.isEmpty()) return;
    const QString path = DesktopFileName(chosen);
    QString error;
    if (!WriteDesktopFile(path, records, &error, &views)) {
        ShowError(this, kTitleText, error);
        return;
    }
    std::unique_ptr<QSettings> store = OpenSettingsStore();
    StoreDesktopFileValue(*store, path);
}

void mainWndClass::restoreDesktop() {
    const QString path = ChooseFile(this, false);
    if (path.isEmpty()) return;
    restoreDesktopFile(path);
}

void mainWndClass::restoreDesktopFile(const QString& path) {
    QString error;
    // The whole file is read and checked before the first window opens.
    std::vector<std::string> views;
    const auto records = ReadDesktopFile(path, &error, &views);
    if (!records) {
        ShowError(this, kTitleText, error);
        return;
    }
    for (size_t i = 0; i < records->size(); ++i) {
        // A view text that does not read opens the window with the five columns alone.
        ViewOptions options;
        if (!ParseViewOptionsText(views[i], &options)) options = ViewOptions();
        openDeviceWindow((*records)[i], true, &options);
    }
    std::unique_ptr<QSettings> store = OpenSettingsStore();
    StoreDesktopFileValue(*store, path);
}

}  // namespace tsltool
